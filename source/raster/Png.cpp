/*
 * Writes one canvas as a PNG or a series of them as an animated PNG, and reads a PNG back into a
 * canvas. Both writers open a PendingFile, put their bytes into its FILE* and finish with Commit;
 * any return before that leaves the picture unpublished. The single picture goes through libpng,
 * whose errors come back as a long jump, while the animated one is put together here from Deflate
 * and WriteChunk. Both clear errno before writing, so that a failure can be reported with the
 * system's reason.
 */
#include "raster/Png.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "output/OutputFile.h"

namespace vgfraster {

namespace {

// The picture is written as the program's other files are (see
// output/OutputFile.h): complete under its name, or not there at all.
class PendingFile {
public:
    explicit PendingFile(const std::string& path) : path_(path), file_(path) {}
    // Returns null with `error` set on failure. The stream stays with file_: the writers below use
    // it but do not close it.
    FILE* Open(std::string& error) {
        std::string reason;
        FILE* f = file_.Open(reason);
        if (!f)
            error = "cannot write " + path_ + ": " + reason;
        return f;
    }
    // Must be the last step of a write, after all bytes have gone to the stream; a failure here is
    // a failure of the whole write.
    bool Commit(std::string& error) {
        std::string reason;
        if (!file_.Commit(reason)) {
            error = "cannot write " + path_ + ": " + reason;
            return false;
        }
        return true;
    }

private:
    std::string path_;
    vgfplatform::OutputFile file_;
};

// libpng must not get control back from its error handler, so this stores the message in the
// caller's string and jumps to the setjmp in EncodePng.
void PngError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}

// Passing an empty handler keeps libpng from printing its warnings to stderr; a warning does not
// fail the write.
void PngWarning(png_structp, png_const_charp) {}

// Writes one PNG through libpng; false with `error` set on failure.
bool EncodePng(const Canvas& canvas, FILE* file, std::string& error) {
    // The address of `error` travels through libpng as its error pointer, which is how PngError
    // finds the string to fill.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
    if (!png) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    // Returns 0 when first called and 1 when PngError jumps back, with `error` already set. This
    // has to come before the libpng calls that may fail. The jump runs no destructors, so do not
    // add a local that has one between here and the end of the writing.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.Width()),
                 static_cast<png_uint_32>(canvas.Height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Three bytes per pixel with no padding between rows, so row y starts at y * stride: with a
    // width of 10, row 2 starts at byte 60.
    const std::size_t stride = static_cast<std::size_t>(canvas.Width()) * 3;
    for (int y = 0; y < canvas.Height(); ++y)
        png_write_row(png, const_cast<png_bytep>(canvas.Pixels().data() +
                                                 static_cast<std::size_t>(y) * stride));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Most significant byte first, the order PNG requires: 258 becomes 0, 0, 1, 2.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Big-endian as PutU32 is. Only the low 16 bits are written, so a caller has to keep v below
// 65536.
void PutU16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Lays out a chunk as length, type, data and CRC. The length counts the data alone, while the CRC
// covers the type and the data but not the length; readers reject a chunk that mixes these up.
bool WriteChunk(FILE* file, const char type[4], const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> head;
    PutU32(head, static_cast<std::uint32_t>(data.size()));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(type), 4);
    // crc32 returns its start value when given a null pointer, which an empty vector may hand out;
    // without this test an empty chunk such as IEND could lose the CRC of its type.
    if (!data.empty())
        crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    std::vector<std::uint8_t> tail;
    PutU32(tail, static_cast<std::uint32_t>(crc));
    return std::fwrite(head.data(), 1, head.size(), file) == head.size() &&
           (data.empty() || std::fwrite(data.data(), 1, data.size(), file) == data.size()) &&
           std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
}

// The zlib stream of a frame's rows, each with filter byte 0 (none).
bool Deflate(const Canvas& canvas, std::vector<std::uint8_t>& out) {
    const std::size_t stride = static_cast<std::size_t>(canvas.Width()) * 3;
    std::vector<std::uint8_t> raw;
    // One extra byte per row for the filter type: a 2 x 2 canvas has a stride of 6 and gives 14
    // raw bytes.
    raw.reserve((stride + 1) * static_cast<std::size_t>(canvas.Height()));
    for (int y = 0; y < canvas.Height(); ++y) {
        raw.push_back(0);
        const std::uint8_t* row = canvas.Pixels().data() + static_cast<std::size_t>(y) * stride;
        raw.insert(raw.end(), row, row + stride);
    }
    // compressBound gives the largest size the packed data can need. compress2 reads `size` as the
    // room available and sets it to the bytes used, so the second resize cuts off the unused tail.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    out.resize(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
        return false;
    out.resize(size);
    return true;
}

} // namespace

bool WritePng(const Canvas& canvas, const std::string& path, std::string& error) {
    PendingFile pending(path);
    FILE* file = pending.Open(error);
    if (!file)
        return false;
    errno = 0;
    if (!EncodePng(canvas, file, error)) {
        // A failed write leaves the system's reason ("No space left on
        // device"), where libpng says only "Write Error".
        error = "cannot write " + path + ": " + (errno != 0 ? std::strerror(errno) : error);
        return false;
    }
    return pending.Commit(error);
}

bool WriteAnimatedPng(std::size_t frameCount, const std::function<Canvas(std::size_t)>& frame,
                      unsigned delayNumerator, unsigned delayDenominator, const std::string& path,
                      std::string& error) {
    if (frameCount == 0) {
        error = "cannot write " + path + ": no frames";
        return false;
    }
    PendingFile pending(path);
    FILE* file = pending.Open(error);
    if (!file)
        return false;
    // The first frame is drawn before anything is written because the header needs its size. The
    // loop reuses it for f == 0 and does not ask for it again.
    Canvas current = frame(0);
    // Cleared after frame 0 is drawn, so that an error code left by that drawing is not reported
    // as a write failure.
    errno = 0;
    const auto width = static_cast<std::uint32_t>(current.Width());
    const auto height = static_cast<std::uint32_t>(current.Height());
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    bool ok = std::fwrite(kSignature, 1, 8, file) == 8;
    std::vector<std::uint8_t> ihdr;
    PutU32(ihdr, width);
    PutU32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, filter 0, no interlace
    ok = ok && WriteChunk(file, "IHDR", ihdr);
    // The frame count stands ahead of the image data, so it has to be known before the loop
    // starts.
    std::vector<std::uint8_t> actl;
    PutU32(actl, static_cast<std::uint32_t>(frameCount));
    PutU32(actl, 0); // loop for ever
    ok = ok && WriteChunk(file, "acTL", actl);
    // One counter shared by the fcTL and fdAT chunks, without gaps. IDAT carries no number, so
    // three frames use 0 for the first fcTL, then 1 and 2, then 3 and 4.
    std::uint32_t sequence = 0;
    for (std::size_t f = 0; ok && f < frameCount; ++f) {
        if (f > 0)
            current = frame(f);
        // Every fcTL repeats the size from the header and places its frame at offset 0, 0, so a
        // frame of another size would not match its own data.
        if (current.Width() != static_cast<int>(width) ||
            current.Height() != static_cast<int>(height)) {
            error = "cannot write " + path + ": the frames differ in size";
            return false;
        }
        std::vector<std::uint8_t> fctl;
        PutU32(fctl, sequence++);
        PutU32(fctl, width);
        PutU32(fctl, height);
        PutU32(fctl, 0);
        PutU32(fctl, 0);
        PutU16(fctl, delayNumerator);
        PutU16(fctl, delayDenominator);
        fctl.push_back(0); // dispose: none
        fctl.push_back(0); // blend: source
        ok = WriteChunk(file, "fcTL", fctl);
        std::vector<std::uint8_t> compressed;
        ok = ok && Deflate(current, compressed);
        if (!ok)
            break;
        // Frame 0 goes into an ordinary IDAT, which lets a viewer that knows nothing of animation
        // show it as a still picture. Later frames use fdAT: the same zlib stream behind a
        // sequence number.
        if (f == 0) {
            ok = WriteChunk(file, "IDAT", compressed);
        } else {
            std::vector<std::uint8_t> fdat;
            PutU32(fdat, sequence++);
            fdat.insert(fdat.end(), compressed.begin(), compressed.end());
            ok = WriteChunk(file, "fdAT", fdat);
        }
    }
    ok = ok && WriteChunk(file, "IEND", {});
    if (!ok) {
        error = "cannot write " + path + ": " +
                (errno != 0 ? std::strerror(errno) : "the data could not be packed");
        return false;
    }
    return pending.Commit(error);
}

bool ReadPng(const std::string& path, Canvas& out, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    // libpng's simplified interface checks the version, so it must be set, and the rest zeroed,
    // before the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": " + image.message;
        return false;
    }
    // Set between the two read calls: it asks libpng to convert to 3 bytes per pixel, and
    // PNG_IMAGE_SIZE on the next line depends on it.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    Canvas canvas(static_cast<int>(image.width), static_cast<int>(image.height), Rgb{});
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x) {
            // Rows are packed without padding (row stride 0 above), so in a picture 4 wide, x = 1,
            // y = 2 is at (2 * 4 + 1) * 3 = 27.
            const std::size_t i =
                (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 3;
            canvas.Set(x, y, Rgb{rgb[i], rgb[i + 1], rgb[i + 2]});
        }
    // Assigned only once everything has been read, so the failure returns above leave `out` as it
    // was.
    out = std::move(canvas);
    return true;
}

} // namespace vgfraster
