// libFuzzer target: the dialog template reader over any bytes, as it reads
// the DIALOG resources of a module it loads.
//
// Oracle: whatever the bytes, reading returns (no crash, no sanitizer
// report, no read outside the bytes); a refusal says why; a template read
// has the id asked for and no more controls than its bytes can hold (a
// control takes at least 18 bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "standin/dialogres.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader is given exactly the resource's bytes, in a buffer of their
    // size, so that AddressSanitizer sees any read past them.
    const std::vector<uint8_t> bytes(data, data + size);
    standin::DialogResource dialog{};
    std::string error;
    const bool ok = standin::ParseDialogTemplate(bytes.data(), bytes.size(), 118, dialog, error);
    if (!ok) {
        if (error.empty())
            std::abort(); // refused without a reason
        return 0;
    }
    if (dialog.id != 118 || dialog.items.size() * 18 > size)
        std::abort();
    for (const standin::DialogItem& item : dialog.items)
        (void)dialog.Find(item.id);
    return 0;
}
