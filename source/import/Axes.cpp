/*
 * Turns an FBX file's axis and unit settings into the matrix that takes file coordinates to the
 * host's. AxesOfFile and UnitScaleOfFile read the metadata, HostAxes builds the matrix from axes
 * and a scale, and AxesTurn divides the scale out again. No state is kept between calls.
 */
#include "import/Axes.h"

#include <cmath>
#include <cstddef>

#include "import/Source.h"

namespace vgfimport {

FileAxes AxesOfFile(const std::string& format, const aiMetadata* m) {
    FileAxes axes;
    if (format != "FBX")
        return axes;
    int ua = 1, us = 1, fa = 2, fs = 1, ca = 0, cs = 1;
    const bool given =
        MetaInt(m, "UpAxis", ua) && MetaInt(m, "FrontAxis", fa) && MetaInt(m, "CoordAxis", ca);
    MetaInt(m, "UpAxisSign", us);
    MetaInt(m, "FrontAxisSign", fs);
    MetaInt(m, "CoordAxisSign", cs);
    // HostAxes uses these as column indices, and two equal ones would leave a column zero and the
    // matrix singular. The settings are taken all together or not at all.
    const bool valid = ua >= 0 && ua < 3 && fa >= 0 && fa < 3 && ca >= 0 && ca < 3 && ua != fa &&
                       fa != ca && ua != ca;
    if (given && valid) {
        axes.right = ca;
        axes.rightSign = cs < 0 ? -1 : 1;
        axes.up = ua;
        axes.upSign = us < 0 ? -1 : 1;
        axes.front = fa;
        axes.frontSign = fs < 0 ? -1 : 1;
    }
    return axes;
}

double UnitScaleOfFile(const std::string& format, const aiMetadata* meta) {
    if (format != "FBX")
        return 1.0;
    double centimetres = 0.0;
    // Written as !(x > 0) so that NaN is refused too. A factor of 2.54 gives 0.0254.
    if (!MetaReal(meta, "UnitScaleFactor", centimetres) || !(centimetres > 0.0) ||
        !std::isfinite(centimetres))
        return 1.0;
    return centimetres / 100.0;
}

Mat4 AxesTurn(const Mat4& hostAxes) {
    Mat4 r = hostAxes;
    for (int c = 0; c < 3; ++c) {
        // A column's length is the scale, so a zero scale would divide by zero here.
        const double l = Length(hostAxes.Column(c));
        for (int i = 0; i < 3; ++i)
            r.m[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)] /= l;
    }
    r.m[0][3] = r.m[1][3] = r.m[2][3] = 0.0;
    return r;
}

Mat4 HostAxes(const FileAxes& axes, double scale) {
    // host * file^T, with file's columns the file's right, up and front (a
    // signed permutation, so its transpose is its inverse).
    const Vec3d hostAxis[3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    const int fileAxis[3] = {axes.right, axes.up, axes.front};
    const int fileSign[3] = {axes.rightSign, axes.upSign, axes.frontSign};
    Mat4 a;
    a.m = {};
    a.m[3][3] = 1.0;
    for (int k = 0; k < 3; ++k) {
        // With the default axes, file y lands on host z and file z on host -y, so (1, 2, 3)
        // becomes (1, -3, 2).
        const auto col = static_cast<std::size_t>(fileAxis[k]);
        a.m[0][col] = hostAxis[k].x * fileSign[k];
        a.m[1][col] = hostAxis[k].y * fileSign[k];
        a.m[2][col] = hostAxis[k].z * fileSign[k];
    }
    return Mat4::Scale(scale) * a;
}

} // namespace vgfimport
