"""Smoothing groups from Blender's corner normals.

The host knows no per-corner normals: faces carry smoothing groups, and the
exporter smooths across a vertex the faces that share one of its groups.
Blender's split normals (sharp edges, auto smooth, custom normals) decide
which faces are smooth together; the groups are chosen as the glTF, FBX and
COLLADA importer chooses them from a file's normals:

1. two triangles that share an edge join one smooth region when their
   corner normals agree within 1 degree at both shared vertices;
2. regions that share a vertex are neighbours; each region gets one of the
   32 group bits that no neighbour has, greedily, regions with the most
   neighbours first. A region whose neighbours hold all 32 takes the bit
   they use at the fewest shared vertices and is reported.

Pure Python, no bpy: the tests run it outside Blender's data too.
"""

import math

AGREE_COS = math.cos(math.radians(1.0))


def _agree(a, b):
    la = math.sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2])
    lb = math.sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2])
    if la == 0.0 or lb == 0.0:
        return la == lb
    return (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) >= AGREE_COS * la * lb


class _Sets:
    def __init__(self, n):
        self.parent = list(range(n))

    def find(self, i):
        root = i
        while self.parent[root] != root:
            root = self.parent[root]
        while self.parent[i] != root:
            self.parent[i], i = root, self.parent[i]
        return root

    def join(self, a, b):
        a, b = self.find(a), self.find(b)
        if a != b:
            self.parent[max(a, b)] = min(a, b)


def smoothing_groups(faces, corner_normals):
    """faces: triangles as three vertex indices; corner_normals: per face,
    three normals (one per corner). Returns (groups, shared): per face a list
    with its one group (1 to 32), and the faces whose region had to share a
    bit with a neighbour (one face per such region)."""
    count = len(faces)
    sets = _Sets(count)
    edges = {}
    for f, tri in enumerate(faces):
        for k in range(3):
            a, b = tri[k], tri[(k + 1) % 3]
            key = (a, b) if a < b else (b, a)
            normals = {a: corner_normals[f][k], b: corner_normals[f][(k + 1) % 3]}
            for g, other in edges.get(key, ()):
                if all(_agree(normals[v], other[v]) for v in key):
                    sets.join(f, g)
            edges.setdefault(key, []).append((f, normals))

    region_of = [sets.find(f) for f in range(count)]
    # Regions at each vertex, then how many vertices each pair of regions shares.
    at_vertex = {}
    for f, tri in enumerate(faces):
        for v in tri:
            at_vertex.setdefault(v, set()).add(region_of[f])
    shared_vertices = {}
    for regions in at_vertex.values():
        if len(regions) < 2:
            continue
        ordered = sorted(regions)
        for i, a in enumerate(ordered):
            for b in ordered[i + 1:]:
                shared_vertices[(a, b)] = shared_vertices.get((a, b), 0) + 1
    neighbours = {r: {} for r in set(region_of)}
    for (a, b), n in shared_vertices.items():
        neighbours[a][b] = n
        neighbours[b][a] = n

    bit_of = {}
    crowded = []
    for region in sorted(neighbours, key=lambda r: (-len(neighbours[r]), r)):
        used = {}
        for other, n in neighbours[region].items():
            if other in bit_of:
                used[bit_of[other]] = used.get(bit_of[other], 0) + n
        free = [bit for bit in range(1, 33) if bit not in used]
        if free:
            bit_of[region] = free[0]
        else:
            bit_of[region] = min(used, key=lambda bit: (used[bit], bit))
            crowded.append(region)
    first_face = {}
    for f, r in enumerate(region_of):
        first_face.setdefault(r, f)
    return [[bit_of[region_of[f]]] for f in range(count)], sorted(first_face[r] for r in crowded)
