// Meshes for welding tests and benchmarks: a mesh given per source vertex
// (position, normal, texture coordinates) with triangles of source indices,
// in chosen face orders, and the corner stream the weld receives from it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "vgfexp/Weld.h"

namespace weldmesh {

struct SourceMesh {
    std::vector<Vector3> positions; // file axes, y up
    std::vector<Vector3> normals;   // unit
    std::vector<float> u, v;
    std::vector<std::array<int32_t, 3>> faces;
};

enum class Order { Rows, Shuffled, Columns };

inline const char* OrderName(Order order) {
    switch (order) {
    case Order::Rows:
        return "rows";
    case Order::Shuffled:
        return "shuffled";
    case Order::Columns:
        return "columns";
    }
    return "";
}

// A small deterministic offset in [-amount, amount].
inline float Noise(uint32_t seed, float amount) {
    uint32_t h = seed * 0x9e3779b1u;
    h ^= h >> 15;
    h *= 0x85ebca77u;
    h ^= h >> 13;
    return amount * (static_cast<float>(h & 0xffffff) / static_cast<float>(0x800000) - 1.0f);
}

// A gently curved sheet of `nx` x `nz` vertices, spacing `step`, two triangles
// per quad. With `seamEvery` > 0, every such column of vertices (inside the
// sheet) is doubled, the copy moved by at most `seamNoise` in each axis: the
// quads right of the column use the copy, as a seam left unwelded by float
// noise would.
inline SourceMesh MakeGrid(int nx, int nz, Order order, float step = 0.01f, int seamEvery = 0,
                           float seamNoise = 0.0f, uint32_t seed = 1) {
    SourceMesh m;
    auto height = [](float x, float z) { return 0.05f * std::sin(3.0f * x) * std::cos(2.0f * z); };
    std::vector<int32_t> index(static_cast<size_t>(nx) * static_cast<size_t>(nz));
    std::vector<int32_t> copy(index.size(), -1);
    auto add = [&](int i, int k, float noise, uint32_t noiseSeed) {
        const float x = static_cast<float>(i) * step, z = static_cast<float>(k) * step;
        const float y = height(x, z);
        m.positions.push_back(Vector3(x + Noise(noiseSeed * 3 + 0, noise),
                                      y + Noise(noiseSeed * 3 + 1, noise),
                                      z + Noise(noiseSeed * 3 + 2, noise)));
        // Normal of the height field y = h(x, z).
        const float dx = 0.15f * std::cos(3.0f * x) * std::cos(2.0f * z);
        const float dz = -0.1f * std::sin(3.0f * x) * std::sin(2.0f * z);
        Vector3 n(-dx, 1.0f, -dz);
        n.Normalize();
        m.normals.push_back(n);
        m.u.push_back(static_cast<float>(i) / static_cast<float>(nx - 1));
        m.v.push_back(static_cast<float>(k) / static_cast<float>(nz - 1));
        return static_cast<int32_t>(m.positions.size() - 1);
    };
    for (int k = 0; k < nz; ++k) {
        for (int i = 0; i < nx; ++i) {
            const size_t at =
                static_cast<size_t>(k) * static_cast<size_t>(nx) + static_cast<size_t>(i);
            index[at] = add(i, k, 0.0f, 0);
            if (seamEvery > 0 && i > 0 && i < nx - 1 && i % seamEvery == 0)
                copy[at] = add(i, k, seamNoise, seed * 7919u + static_cast<uint32_t>(at));
        }
    }
    auto vertex = [&](int i, int k, bool rightOfSeam) {
        const size_t at = static_cast<size_t>(k) * static_cast<size_t>(nx) + static_cast<size_t>(i);
        return rightOfSeam && copy[at] >= 0 ? copy[at] : index[at];
    };
    auto quad = [&](int i, int k) {
        const int32_t a = vertex(i, k, true), b = vertex(i + 1, k, false);
        const int32_t c = vertex(i + 1, k + 1, false), d = vertex(i, k + 1, true);
        m.faces.push_back({a, b, c});
        m.faces.push_back({a, c, d});
    };
    if (order == Order::Columns) {
        for (int i = 0; i + 1 < nx; ++i)
            for (int k = 0; k + 1 < nz; ++k)
                quad(i, k);
    } else {
        for (int k = 0; k + 1 < nz; ++k)
            for (int i = 0; i + 1 < nx; ++i)
                quad(i, k);
    }
    if (order == Order::Shuffled) {
        std::mt19937 random(seed);
        std::shuffle(m.faces.begin(), m.faces.end(), random);
    }
    return m;
}

// A long band two vertices wide: `length` vertices along x on each edge,
// its triangles in order along the band.
inline SourceMesh MakeStrip(int length, float step = 0.01f) {
    SourceMesh m;
    for (int i = 0; i < length; ++i) {
        for (int side = 0; side < 2; ++side) {
            const float x = static_cast<float>(i) * step;
            m.positions.push_back(Vector3(x, 0.02f * std::sin(x), static_cast<float>(side) * step));
            Vector3 n(-0.02f * std::cos(x), 1.0f, 0.0f);
            n.Normalize();
            m.normals.push_back(n);
            m.u.push_back(static_cast<float>(i) / static_cast<float>(length - 1));
            m.v.push_back(static_cast<float>(side));
        }
    }
    for (int i = 0; i + 1 < length; ++i) {
        const int32_t a = 2 * i, b = 2 * i + 1, c = 2 * i + 2, d = 2 * i + 3;
        m.faces.push_back({a, c, b});
        m.faces.push_back({b, c, d});
    }
    return m;
}

// The corners in face order, as the mesh builder makes them.
inline std::vector<MeshVertex> Corners(const SourceMesh& m) {
    std::vector<MeshVertex> corners;
    corners.reserve(3 * m.faces.size());
    for (const auto& f : m.faces) {
        for (int32_t s : f) {
            MeshVertex r;
            r.sourceIndex = s;
            r.position = m.positions[static_cast<size_t>(s)];
            r.normal = m.normals[static_cast<size_t>(s)];
            r.u = m.u[static_cast<size_t>(s)];
            r.v = m.v[static_cast<size_t>(s)];
            corners.push_back(r);
        }
    }
    return corners;
}

} // namespace weldmesh
