// Runs the Khronos glTF validator (npm package gltf-validator) over .glb files
// and prints, for each, its counts of errors, warnings, infos and hints and
// every error and warning. Exits 1 when any file has an error.
//
//   node scripts/validate-gltf.mjs VALIDATOR_DIR FILE.glb...
import fs from 'fs';
import path from 'path';
import { createRequire } from 'module';

const [validatorDir, ...files] = process.argv.slice(2);
const require = createRequire(path.resolve(validatorDir, 'package.json'));
const validator = require('gltf-validator');

let failed = 0;
for (const file of files) {
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)),
                                                 { maxIssues: 1000 });
    const i = report.issues;
    console.log(`${file}: ${i.numErrors} errors, ${i.numWarnings} warnings, ` +
                `${i.numInfos} infos, ${i.numHints} hints`);
    for (const m of i.messages)
        if (m.severity <= 1)
            console.log(`  ${m.severity === 0 ? 'error' : 'warning'} ${m.code} ` +
                        `${m.pointer || ''}: ${m.message}`);
    if (i.numErrors > 0)
        failed++;
}
console.log(`${files.length - failed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);
