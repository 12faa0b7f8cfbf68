/*
 * Turns encoded picture bytes into upright 8-bit RGB and RGB back into JPEG or HEIC. The leading
 * bytes choose the path: libjpeg for JPEG, libheif for HEIF, StillFormats for the rest. Each path
 * reads the header, holds the claimed pixels against fixed limits and against the data present,
 * and only then lets a decoder allocate the picture. Reduction comes as early as a path allows,
 * and fitted() brings the result to its final size. Nothing is kept between calls; failures come
 * back as Error values, with libjpeg's turned into one by a jump.
 */
#include "platform/image/ImageCodec.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <libheif/heif.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/image/Exif.h"
#include "platform/image/HeifItems.h"
#include "platform/image/StillFormats.h"

namespace tessary::ImageCodec {
namespace {

// Builds the plain error used throughout; the exception is decodeStill's "too large to analyse"
// refusal, which carries EFBIG instead.
Error fail(std::string what) { return Error::other(std::move(what)); }

// libjpeg reports errors by calling error_exit, which must not return; the
// jump goes back to the frame that set it up. Those frames hold only plain
// values and objects constructed before setjmp, so no destructor is skipped.
struct JpegError {
    // Must stay the first member: libjpeg hands back a pointer to this part alone, and the
    // handlers cast it to the whole JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Writes the message into the JpegError before jumping, because the code at setjmp has nothing
// else to tell it what failed.
void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Replaces libjpeg's default, which prints to stderr. Warnings, such as the one for data that ends
// early, are dropped and do not stop the decode.
void jpegSilence(j_common_ptr, int) {}

// Called while the decoder reads its input: a picture of endless (possibly
// empty) scans, each of which costs a pass over the whole picture, is cut
// short.
void jpegScanLimit(j_common_ptr cinfo) {
    // The hook's type is shared by compressors and decompressors, and only a decompressor has the
    // scan number read below.
    if (!cinfo->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxJpegScans) {
        auto* err = reinterpret_cast<JpegError*>(cinfo->err);
        // No libjpeg error code is involved here, so the text is written by hand and the jump is
        // the same one jpegErrorExit makes.
        std::snprintf(err->message, sizeof err->message, "too many scans");
        std::longjmp(err->jump, 1);
    }
}

// The scale, in eighths, that keeps the long edge at or above maxPixel, the
// smallest such: the decoder scales by any eighth at the cost of a full
// decode's entropy decoding, and every pixel it does not make is one the
// reduction after it need not read.
int jpegEighths(int width, int height, int maxPixel) {
    if (maxPixel <= 0) return 8;
    const long long longEdge = std::max(width, height);
    // Rounds up as libjpeg does for its output size. For 4000 x 3000 and maxPixel 1000, m = 1
    // gives 500, too small, and m = 2 gives 1000, so the scale is 2/8. A picture already smaller
    // than maxPixel ends at 8, its full size.
    int m = 1;
    while (m < 8 && (longEdge * m + 7) / 8 < maxPixel) ++m;
    return m;
}

// The bytes of entropy-coded data in a JPEG's scans: what its pixels are
// made of. Other segments (comments, metadata, tables) can be any size
// without adding a pixel, and a file cut short has fewer than its header
// promises; neither is counted. Restart markers and stuffed zero bytes
// belong to the data.
std::size_t jpegScanBytes(std::string_view b) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    // Starts at 2 to step over the start-of-image marker.
    std::size_t at = 2, total = 0;
    while (at + 1 < b.size()) {
        if (byte(at) != 0xFF) {  // stray bytes between segments
            ++at;
            continue;
        }
        const unsigned marker = byte(at + 1);
        if (marker == 0xFF) {  // fill
            ++at;
            continue;
        }
        if (marker == 0xD9) break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
            at += 2;
            continue;
        }
        if (at + 4 > b.size()) break;
        const std::size_t length = (std::size_t(byte(at + 2)) << 8) | byte(at + 3);
        // The length counts its own two bytes, so less than 2 is malformed. A segment running past
        // the end of the input stops the walk, keeping the total so far. The subtraction cannot
        // wrap, since the check before it left at least four bytes.
        if (length < 2 || b.size() - at - 2 < length) break;
        at += 2 + length;
        // Only a start-of-scan segment is followed by coded data; after any other, the next marker
        // is expected at once.
        if (marker != 0xDA) continue;
        // The scan's data runs to the next marker other than a restart.
        while (at < b.size()) {
            const void* ff = std::memchr(b.data() + at, 0xFF, b.size() - at);
            const std::size_t next = ff == nullptr ? b.size() : std::size_t(static_cast<const char*>(ff) - b.data());
            // Adds the run before the 0xFF. For 12 FF 00 34 FF D9 the runs give 1 and 1 and the
            // stuffed pair gives 1, so the total is 3.
            total += next - at;
            at = next;
            if (at + 1 >= b.size()) break;
            const unsigned after = byte(at + 1);
            if (after == 0x00) {
                // The pair FF 00 stands for a single data byte of value FF, so it adds one while
                // the position moves by two.
                total += 1;
                at += 2;
            } else if (after >= 0xD0 && after <= 0xD7) {
                at += 2;
            } else if (after == 0xFF) {
                ++at;
            } else {
                // Leaves `at` on the marker, so the outer loop reads it as a segment. A
                // progressive file's later scans, and the tables between them, are reached this
                // way.
                break;
            }
        }
    }
    return total;
}

// What readJpeg hands back. The size is the stored one, before any orientation, and after a decode
// it is that of the reduced picture in rgb. The file's orientation is still to be applied by the
// caller.
struct JpegRead {
    int width = 0, height = 0;
    std::string exif, icc;
    std::vector<std::uint8_t> rgb;
};

// Reads the header (and with decode the pixels) of a JPEG.
bool readJpeg(std::string_view bytes, bool decode, int maxPixel, JpegRead& out, std::string& message) {
    // Zeroed so that jpeg_destroy_decompress is harmless even if creating the decompressor is what
    // fails.
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    // The error handlers and the jump target must be in place before the create call, which can
    // itself report an error.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegSilence;
    // Reached a second time, with a nonzero value, when a handler jumps. `out` may then be partly
    // filled, so callers use it only when the result is true.
    if (setjmp(err.jump)) {
        message = err.message;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // Beyond this the decoder fails (it has no backing store) instead of
    // allocating what a hostile header claims.
    cinfo.mem->max_memory_to_use = kMaxJpegWorkingBytes;
    // Set after the create call, which clears the structure; a hook installed earlier would be
    // lost. The same holds for the memory limit, as the memory manager is made there.
    jpeg_progress_mgr progress{};
    progress.progress_monitor = jpegScanLimit;
    cinfo.progress = &progress;
    // The decoder reads the caller's buffer in place, so `bytes` must stay valid until the
    // decompressor is destroyed.
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    // Marker saving must be asked for before the header is read, since libjpeg otherwise skips
    // these segments. APP1 carries EXIF and APP2 the colour profile; 0xFFFF keeps a segment of any
    // length whole.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    for (auto* m = cinfo.marker_list; m != nullptr; m = m->next) {
        // Several APP1 segments may be present, as XMP uses the same marker. The search goes on
        // until one yields TIFF bytes, and later ones are ignored.
        if (m->marker != JPEG_APP0 + 1 || !out.exif.empty()) continue;
        auto tiff = Exif::tiffFromApp1(std::string_view(reinterpret_cast<const char*>(m->data), m->data_length));
        out.exif.assign(tiff);
    }
    JOCTET* icc = nullptr;
    unsigned int iccLen = 0;
    // Joins the profile's pieces from the saved APP2 markers into one malloc'd buffer, which is
    // the caller's to free.
    if (jpeg_read_icc_profile(&cinfo, &icc, &iccLen) && icc != nullptr) {
        out.icc.assign(reinterpret_cast<const char*>(icc), iccLen);
        std::free(icc);
    }
    out.width = static_cast<int>(cinfo.image_width);
    out.height = static_cast<int>(cinfo.image_height);
    // Computed in 64 bits: a JPEG side can reach 65,535, and the square of that is beyond a 32-bit
    // int.
    const long long pixels = static_cast<long long>(out.width) * out.height;
    const char* refusal = nullptr;
    // The full-size limit applies only when no reduction is asked for. The data check runs only
    // for a decode, so inspect can work on the start of a file whose scans are absent. A
    // 48,000,000-pixel picture needs at least 48,000,000 / 4096 = 11,718 scan bytes.
    if (pixels > kMaxPixels || (decode && maxPixel <= 0 && pixels > kMaxEncodePixels))
        refusal = "picture too large";
    else if (decode && pixels / kMaxPixelsPerByte > static_cast<long long>(jpegScanBytes(bytes)))
        refusal = "picture larger than its data";
    if (refusal != nullptr) {
        jpeg_destroy_decompress(&cinfo);
        message = refusal;
        return false;
    }
    if (decode) {
        // Makes libjpeg deliver three channels for colour and grey files alike. The colour space
        // and the scale must both be set before the decompressor starts.
        cinfo.out_color_space = JCS_RGB;
        cinfo.scale_num = static_cast<unsigned>(jpegEighths(out.width, out.height, maxPixel));
        cinfo.scale_denom = 8;
        jpeg_start_decompress(&cinfo);
        // The scaled size is taken from libjpeg once it has started, so the buffer matches the
        // rows it will deliver.
        out.width = static_cast<int>(cinfo.output_width);
        out.height = static_cast<int>(cinfo.output_height);
        out.rgb.resize(std::size_t(out.width) * out.height * 3);
        while (cinfo.output_scanline < cinfo.output_height) {
            // Each row is written straight to its place in the result. output_scanline advances
            // with every row read, which also ends the loop.
            JSAMPROW row = out.rgb.data() + std::size_t(cinfo.output_scanline) * out.width * 3;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// These deleters tie libheif's C objects to unique_ptr, so each early return in the HEIF functions
// releases whatever was made up to then.
struct HeifContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct HeifImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct HeifEncoderDeleter {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
using HeifContext = std::unique_ptr<heif_context, HeifContextDeleter>;
using HeifHandle = std::unique_ptr<heif_image_handle, HeifHandleDeleter>;
using HeifImage = std::unique_ptr<heif_image, HeifImageDeleter>;
using HeifEncoder = std::unique_ptr<heif_encoder, HeifEncoderDeleter>;

// Members are destroyed in reverse order, so the handle goes before the context it came from. Keep
// ctx declared first.
struct HeifOpened {
    HeifContext ctx;
    HeifHandle handle;
};

std::expected<HeifOpened, Error> openHeif(std::string_view bytes) {
    HeifOpened o{HeifContext(heif_context_alloc()), nullptr};
    if (!o.ctx) return std::unexpected(fail("heif: no context"));
    // The context refers to the caller's bytes instead of copying them, so they must outlive the
    // HeifOpened.
    auto e = heif_context_read_from_memory_without_copy(o.ctx.get(), bytes.data(), bytes.size(), nullptr);
    if (e.code != heif_error_Ok) return std::unexpected(fail(std::string("heif: ") + e.message));
    heif_image_handle* h = nullptr;
    e = heif_context_get_primary_image_handle(o.ctx.get(), &h);
    if (e.code != heif_error_Ok) return std::unexpected(fail(std::string("heif: ") + e.message));
    o.handle.reset(h);
    return o;
}

// Best effort: a block that is absent or cannot be read leaves its field empty and does not fail
// the decode.
ImageMetadata heifMetadata(heif_image_handle* h) {
    ImageMetadata m;
    heif_item_id id = 0;
    // Asks for one EXIF block at most; the call returns how many ids it wrote.
    if (heif_image_handle_get_list_of_metadata_block_IDs(h, "Exif", &id, 1) == 1) {
        std::string block(heif_image_handle_get_metadata_size(h, id), '\0');
        if (block.size() > 4 && heif_image_handle_get_metadata(h, id, block.data()).code == heif_error_Ok) {
            // The block starts with the big-endian offset of the TIFF header.
            const std::uint32_t off = (std::uint32_t(static_cast<unsigned char>(block[0])) << 24) |
                                      (std::uint32_t(static_cast<unsigned char>(block[1])) << 16) |
                                      (std::uint32_t(static_cast<unsigned char>(block[2])) << 8) |
                                      std::uint32_t(static_cast<unsigned char>(block[3]));
            // The offset counts from after its own four bytes. With "Exif" and two zero bytes
            // before the TIFF header it is 6, and the TIFF data starts at 10 in the block. An
            // offset past the end leaves the EXIF empty, where substr could throw.
            if (off < block.size() - 4) m.exif = block.substr(4 + off);
        }
    }
    if (const std::size_t n = heif_image_handle_get_raw_color_profile_size(h); n > 0) {
        m.icc.resize(n);
        // A failed read may leave the buffer partly filled, so it is dropped whole.
        if (heif_image_handle_get_raw_color_profile(h, m.icc.data()).code != heif_error_Ok) m.icc.clear();
    }
    return m;
}

// The size of a width x height picture fitted to a maxPixel square with its
// aspect ratio, each side at least one pixel; its own when it fits.
cv::Size fittedSize(int width, int height, int maxPixel) {
    const int longEdge = std::max(width, height);
    // Never enlarges. 4000 x 3000 at 1000 gives 1000 x 750; 10000 x 3 would round to a height of
    // 0, which the max below raises to 1.
    if (maxPixel <= 0 || longEdge <= maxPixel) return {width, height};
    const double s = double(maxPixel) / longEdge;
    return {std::max(1, static_cast<int>(std::lround(width * s))),
            std::max(1, static_cast<int>(std::lround(height * s)))};
}

// The picture scaled to fit a maxPixel square (area averaging), or copied
// as it is when it already fits; rows may be padded in `src`.
Image fitted(const cv::Mat& src, int maxPixel) {
    const cv::Size size = fittedSize(src.cols, src.rows, maxPixel);
    Image out{size.width, size.height, std::vector<std::uint8_t>(std::size_t(size.width) * size.height * 3)};
    // A view over the result's own buffer. OpenCV writes into it only because size and type match
    // exactly; otherwise it would allocate another and `out` would stay zeroed.
    cv::Mat dst(size, CV_8UC3, out.rgb.data());
    if (size != src.size())
        cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_AREA);
    else
        src.copyTo(dst);
    return out;
}

// The file's own thumbnail that is at least maxPixel on its long side, of
// the picture's shape (a thumbnail left over from before a crop or a turn is
// not the picture), the smallest such; none otherwise.
std::pair<HeifHandle, heif_item_id> heifThumbnail(heif_image_handle* primary, int maxPixel) {
    // A full-size request (maxPixel 0) never uses a thumbnail.
    const int count = maxPixel > 0 ? heif_image_handle_get_number_of_thumbnails(primary) : 0;
    if (count <= 0) return {};
    // Looks at 16 thumbnails at most, whatever number the file declares; the list is then cut to
    // the ids really returned.
    std::vector<heif_item_id> ids(static_cast<std::size_t>(std::min(count, 16)));
    ids.resize(static_cast<std::size_t>(
        heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), static_cast<int>(ids.size()))));
    const long long pw = heif_image_handle_get_width(primary), ph = heif_image_handle_get_height(primary);
    std::pair<HeifHandle, heif_item_id> best;
    for (const heif_item_id id : ids) {
        heif_image_handle* raw = nullptr;
        if (heif_image_handle_get_thumbnail(primary, id, &raw).code != heif_error_Ok) continue;
        HeifHandle thumb(raw);
        const long long tw = heif_image_handle_get_width(thumb.get()), th = heif_image_handle_get_height(thumb.get());
        // Compares aspect ratios by cross products, allowing about 2 percent for rounding. For a
        // 4032 x 3024 picture, a 320 x 240 thumbnail gives 967,680 on both sides and passes; 320 x
        // 180 differs by 241,920, and fifty times that is far above 967,680, so it is rejected.
        const bool sameShape = std::llabs(tw * ph - th * pw) * 50 <= tw * ph;
        if (std::max(tw, th) < maxPixel || tw <= 0 || th <= 0 || !sameShape) continue;
        // The id is kept with the handle because decodeHeif must weigh the data of the item it
        // really decodes.
        if (!best.first || tw * th < static_cast<long long>(heif_image_handle_get_width(best.first.get())) *
                                         heif_image_handle_get_height(best.first.get()))
            best = {std::move(thumb), id};
    }
    return best;
}

std::expected<Decoded, Error> decodeHeif(std::string_view bytes, int maxPixel) {
    auto o = openHeif(bytes);
    if (!o) return std::unexpected(o.error());
    auto [thumbnail, item] = heifThumbnail(o->handle.get(), maxPixel);
    // With no thumbnail chosen, `item` becomes the primary picture's id, so the data check below
    // covers the same item as `source`.
    if (!thumbnail && heif_context_get_primary_image_ID(o->ctx.get(), &item).code != heif_error_Ok)
        return std::unexpected(fail("heif: no primary picture"));
    // A borrowed pointer: the thumbnail or `o` keeps owning the handle until the function returns.
    heif_image_handle* source = thumbnail ? thumbnail.get() : o->handle.get();
    const long long w = heif_image_handle_get_width(source);
    const long long h = heif_image_handle_get_height(source);
    if (w <= 0 || h <= 0 || w * h > kMaxPixels || (maxPixel <= 0 && w * h > kMaxEncodePixels))
        return std::unexpected(fail("heif: bad picture size"));
    // The decoder builds a grid from its tiles however often each is named,
    // and allocates each frame at the size its decoder configuration says,
    // whatever the item says: both are held to the data really there,
    // known before any decoding.
    const auto coded = HeifItems::coded(bytes, item);
    // The division rounds down, so small pictures are not refused for a fraction. 4000 x 3000
    // pixels need at least 12,000,000 / 16,384 = 732 bytes. Item boxes that cannot be read refuse
    // the picture too.
    if (!coded || static_cast<std::uint64_t>(w * h / kMaxHeifPixelsPerByte) > coded->bytes ||
        coded->largestFrame > static_cast<std::uint64_t>(kMaxPixels) ||
        coded->densestFrame > static_cast<std::uint64_t>(kMaxHeifPixelsPerByte))
        return std::unexpected(fail("heif: picture larger than its data"));
    heif_image* raw = nullptr;
    // libheif applies the file's rotation and mirroring while decoding.
    auto e = heif_decode_image(source, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
    if (e.code != heif_error_Ok) return std::unexpected(fail(std::string("heif: ") + e.message));
    HeifImage img(raw);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(img.get(), heif_channel_interleaved, &stride);
    // The size comes from the decoded picture, not from the handle, since it describes the plane
    // that is about to be read.
    const int iw = heif_image_get_width(img.get(), heif_channel_interleaved);
    const int ih = heif_image_get_height(img.get(), heif_channel_interleaved);
    if (plane == nullptr || iw <= 0 || ih <= 0) return std::unexpected(fail("heif: no pixels"));
    Decoded d;
    // Taken from the primary picture even when the pixels come from a thumbnail, so the choice of
    // source does not change the metadata.
    d.metadata = heifMetadata(o->handle.get());
    // Reduced straight from the decoder's picture: no full-size copy.
    const cv::Mat decoded(ih, iw, CV_8UC3, const_cast<std::uint8_t*>(plane), static_cast<std::size_t>(stride));
    // Copies the pixels out before `img` releases the plane. The EXIF orientation is not applied
    // here, as that would turn the picture a second time.
    d.image = fitted(decoded, maxPixel);
    return d;
}

// Orientations 5 to 8 swap width and height; inspect and applyOrientation both rely on this.
bool quarterTurn(int orientation) { return orientation >= 5 && orientation <= 8; }

Format formatOf(StillFormats::Kind kind) {
    switch (kind) {
        case StillFormats::Kind::png:
            return Format::png;
        case StillFormats::Kind::webp:
            return Format::webp;
        case StillFormats::Kind::gif:
            return Format::gif;
        case StillFormats::Kind::tiff:
            return Format::tiff;
        case StillFormats::Kind::bmp:
            break;
    }
    return Format::bmp;
}

std::string formatName(StillFormats::Kind kind) {
    switch (formatOf(kind)) {
        case Format::png:
            return "png";
        case Format::webp:
            return "webp";
        case Format::gif:
            return "gif";
        case Format::tiff:
            return "tiff";
        default:
            return "bmp";
    }
}

// The still formats decode whole, so their bounds are checked on the
// header before the decoder allocates the picture.
std::expected<Decoded, Error> decodeStill(StillFormats::Kind kind, std::string_view bytes, int maxPixel) {
    const std::string name = formatName(kind);
    const auto header = StillFormats::header(kind, bytes);
    if (!header) return std::unexpected(fail(header.error()));
    // Multiplied in 64 bits so that large sides cannot overflow before the limits are checked.
    const auto pixels = static_cast<std::uint64_t>(header->width) * static_cast<std::uint64_t>(header->height);
    if (pixels > static_cast<std::uint64_t>(kMaxPixels) ||
        (maxPixel <= 0 && pixels > static_cast<std::uint64_t>(kMaxEncodePixels)))
        return std::unexpected(fail(name + ": picture too large"));
    if (pixels > header->pixelsItsDataHolds) return std::unexpected(fail(name + ": picture larger than its data"));
    const cv::Size reduced = fittedSize(header->width, header->height, maxPixel);
    if (reduced != cv::Size(header->width, header->height)) {
        // A thumbnail of a picture too large to hold whole (a bit a pixel,
        // or one colour over a huge canvas, take a few kilobytes) is made as
        // the picture is converted; the decoder's own picture must fit.
        const std::uint64_t decoderBytes = pixels * header->decodedBitsPerPixel / 8;
        // The budget is 167,772,160 bytes. A picture of 100,000,000 pixels at 32 decoded bits
        // needs 400,000,000 and is refused; at 1 bit it needs 12,500,000 and goes on to the next
        // test.
        const auto budget = static_cast<std::uint64_t>(kMaxStillWorkingBytes);
        if (decoderBytes > budget)
            return std::unexpected(Error::fromErrno(EFBIG, name + ": picture too large to analyse"));
        // Adds the RGB copy a whole decode would make. The 1-bit picture above would need
        // 300,000,000 bytes more, so it is reduced during conversion. One of 24,000,000 pixels at
        // 24 bits totals 144,000,000 and takes the ordinary path below.
        if (decoderBytes + pixels * 3 > budget) {
            auto image = StillFormats::decodeReduced(kind, bytes, *header, reduced.width, reduced.height);
            if (!image) return std::unexpected(fail(name + ": " + image.error()));
            Decoded d;
            d.image = std::move(*image);
            return d;
        }
    }
    auto image = StillFormats::decode(kind, bytes, *header);
    if (!image) return std::unexpected(fail(name + ": " + image.error()));
    // The metadata stays empty for these formats, as it does in inspect.
    Decoded d;
    d.image = maxPixel > 0 ? fit(*image, maxPixel) : std::move(*image);
    return d;
}

}  // namespace

// Judges by content alone. Input too short for a signature gives unknown, not an error.
Format sniff(std::string_view head) {
    if (head.size() >= 3 && static_cast<unsigned char>(head[0]) == 0xFF &&
        static_cast<unsigned char>(head[1]) == 0xD8 && static_cast<unsigned char>(head[2]) == 0xFF)
        return Format::jpeg;
    if (const auto still = StillFormats::sniff(head)) return formatOf(*still);
    // An ISO media file starts with a box whose type sits at byte 4 and whose major brand sits at
    // byte 8, hence the 12 bytes. Only the major brand is compared; the compatible brands after it
    // are not looked at.
    if (head.size() >= 12 && head.substr(4, 4) == "ftyp") {
        const auto brand = head.substr(8, 4);
        for (std::string_view b : {"heic", "heix", "heim", "heis", "mif1", "msf1", "hevc", "hevx"})
            if (brand == b) return Format::heif;
    }
    return Format::unknown;
}

std::expected<Info, Error> inspect(std::string_view bytes) {
    Info info;
    info.format = sniff(bytes);
    switch (info.format) {
        case Format::jpeg: {
            JpegRead r;
            std::string message;
            if (!readJpeg(bytes, false, 0, r, message)) return std::unexpected(fail("jpeg: " + message));
            info.metadata = {std::move(r.exif), std::move(r.icc)};
            info.orientation = Exif::read(info.metadata.exif).orientation;
            // readJpeg gives the stored size, so a quarter turn swaps the sides to report them as
            // displayed.
            info.width = quarterTurn(info.orientation) ? r.height : r.width;
            info.height = quarterTurn(info.orientation) ? r.width : r.height;
            return info;
        }
        case Format::heif: {
            auto o = openHeif(bytes);
            if (!o) return std::unexpected(o.error());
            // The handle's size already has the file's rotation applied.
            info.width = heif_image_handle_get_width(o->handle.get());
            info.height = heif_image_handle_get_height(o->handle.get());
            // The orientation is left at 1 for HEIF: the size is already upright, and a caller
            // acting on another value would turn it again.
            info.metadata = heifMetadata(o->handle.get());
            return info;
        }
        case Format::png:
        case Format::webp:
        case Format::gif:
        case Format::tiff:
        case Format::bmp: {
            // Safe to dereference: sniff returns these formats only when StillFormats::sniff
            // recognised the same bytes.
            const auto header = StillFormats::header(*StillFormats::sniff(bytes), bytes);
            if (!header) return std::unexpected(fail(header.error()));
            info.width = header->width;
            info.height = header->height;
            return info;
        }
        case Format::unknown:
            break;
    }
    return std::unexpected(fail("not a picture this program reads"));
}

std::expected<Decoded, Error> decode(std::string_view bytes, int maxPixel) {
    switch (sniff(bytes)) {
        case Format::jpeg: {
            JpegRead r;
            std::string message;
            if (!readJpeg(bytes, true, maxPixel, r, message)) return std::unexpected(fail("jpeg: " + message));
            Decoded d;
            d.image = Image{r.width, r.height, std::move(r.rgb)};
            d.metadata = {std::move(r.exif), std::move(r.icc)};
            // Turned after the reduced decode, so the turn works on the smaller picture.
            d.image = applyOrientation(std::move(d.image), Exif::read(d.metadata.exif).orientation);
            // The decoder's eighths seldom land on maxPixel exactly. For 4000 x 3000 at 1200 it
            // gives 1500 x 1125, and this step brings that to 1200 x 900.
            if (maxPixel > 0) d.image = fit(d.image, maxPixel);
            return d;
        }
        case Format::heif:
            return decodeHeif(bytes, maxPixel);
        case Format::unknown:
            break;
        default:
            // Bounds the file's length in bytes, not its pixels, and only for the formats that go
            // to decodeStill.
            if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::unexpected(fail("picture too large"));
            return decodeStill(*StillFormats::sniff(bytes), bytes, maxPixel);
    }
    return std::unexpected(fail("not a picture this program decodes"));
}

std::expected<std::string, Error> encodeJpeg(const Image& image, int quality, const ImageMetadata& metadata) {
    // The buffer must match the declared size exactly, because the row pointers below are computed
    // from width and height alone.
    if (image.empty() || image.rgb.size() != std::size_t(image.width) * image.height * 3)
        return std::unexpected(fail("jpeg: empty picture"));
    jpeg_compress_struct cinfo{};
    JpegError err{};
    // Starts null so that libjpeg allocates the output itself and grows it as needed.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegSilence;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(out);
        return std::unexpected(fail(std::string("jpeg: ") + err.message));
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Chooses its defaults from the input colour space, so that field must be set first.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // Markers have to come after the start call and before the first row. A segment holds 65,533
    // bytes beside its length, six of them the "Exif" prefix, so EXIF of up to 65,527 bytes is
    // written and a longer block is left out without an error.
    if (!metadata.exif.empty() && metadata.exif.size() + 6 <= 0xFFFF - 2) {
        std::string app1("Exif\0\0", 6);
        app1 += metadata.exif;
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.data()),
                          static_cast<unsigned>(app1.size()));
    }
    // Needs no such length test, since libjpeg splits a long profile over several APP2 markers.
    if (!metadata.icc.empty())
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(metadata.icc.data()),
                               static_cast<unsigned>(metadata.icc.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        auto* row = const_cast<JSAMPROW>(image.rgb.data() + std::size_t(cinfo.next_scanline) * image.width * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Must precede the copy: the final buffer address and size are stored only when compression
    // finishes.
    jpeg_finish_compress(&cinfo);
    std::string bytes(reinterpret_cast<const char*>(out), outSize);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return bytes;
}

std::expected<std::string, Error> encodeHeic(const Image& image, double quality, const ImageMetadata& metadata) {
    if (image.empty() || image.rgb.size() != std::size_t(image.width) * image.height * 3)
        return std::unexpected(fail("heif: empty picture"));
    if (static_cast<long long>(image.width) * image.height > kMaxEncodePixels)
        return std::unexpected(fail("heif: picture too large to encode"));
    HeifContext ctx(heif_context_alloc());
    if (!ctx) return std::unexpected(fail("heif: no context"));
    heif_encoder* rawEnc = nullptr;
    auto e = heif_context_get_encoder_for_format(ctx.get(), heif_compression_HEVC, &rawEnc);
    if (e.code != heif_error_Ok) return std::unexpected(fail(std::string("heif: no HEVC encoder: ") + e.message));
    HeifEncoder enc(rawEnc);
    heif_encoder_set_logging_level(enc.get(), 0);
    // Maps 0..1 to libheif's 0..100, so 0.85 becomes 85; values outside the range are clamped.
    const int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    heif_encoder_set_lossy_quality(enc.get(), q);
    heif_image* rawImg = nullptr;
    e = heif_image_create(image.width, image.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &rawImg);
    if (e.code != heif_error_Ok) return std::unexpected(fail(std::string("heif: ") + e.message));
    HeifImage img(rawImg);
    e = heif_image_add_plane(img.get(), heif_channel_interleaved, image.width, image.height, 8);
    if (e.code != heif_error_Ok) return std::unexpected(fail(std::string("heif: ") + e.message));
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(img.get(), heif_channel_interleaved, &stride);
    // Copied row by row because libheif may pad its rows: `stride` can be larger than the width *
    // 3 bytes of a row in Image.
    for (int y = 0; y < image.height; ++y)
        std::memcpy(plane + std::size_t(y) * stride, image.rgb.data() + std::size_t(y) * image.width * 3,
                    std::size_t(image.width) * 3);
    // Set on the picture before it is encoded, since the encoder takes the profile from there.
    if (!metadata.icc.empty())
        heif_image_set_raw_color_profile(img.get(), "prof", metadata.icc.data(), metadata.icc.size());
    heif_image_handle* rawHandle = nullptr;
    e = heif_context_encode_image(ctx.get(), img.get(), enc.get(), nullptr, &rawHandle);
    if (e.code != heif_error_Ok) return std::unexpected(fail(std::string("heif: ") + e.message));
    HeifHandle handle(rawHandle);
    if (!metadata.exif.empty()) {
        // Attached to the encoded picture's handle, so it must come after the encode and before
        // the write. libheif adds the offset field that heifMetadata strips on reading, so plain
        // TIFF bytes are passed.
        e = heif_context_add_exif_metadata(ctx.get(), handle.get(), metadata.exif.data(),
                                           static_cast<int>(metadata.exif.size()));
        if (e.code != heif_error_Ok) return std::unexpected(fail(std::string("heif: exif: ") + e.message));
    }
    std::string out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    // Has no captures so that it converts to the C function pointer libheif expects; the output
    // string arrives through `user`. It appends, so the data may come in pieces.
    writer.write = [](heif_context*, const void* data, size_t size, void* user) {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    };
    e = heif_context_write(ctx.get(), &writer, &out);
    if (e.code != heif_error_Ok) return std::unexpected(fail(std::string("heif: ") + e.message));
    return out;
}

Image fit(const Image& image, int maxPixel) {
    const int longEdge = std::max(image.width, image.height);
    if (maxPixel <= 0 || image.empty() || longEdge <= maxPixel) return image;
    // The const_cast is needed because cv::Mat has no read-only form for outside data; fitted only
    // reads from it.
    return fitted(cv::Mat(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.rgb.data())), maxPixel);
}

Image applyOrientation(Image image, int orientation) {
    // 1 means already upright, and values outside 1..8 are treated the same way.
    if (orientation <= 1 || orientation > 8 || image.empty()) return image;
    // Turned straight into the result's buffer: a large picture is held
    // twice at most, never three times.
    const cv::Mat src(image.height, image.width, CV_8UC3, image.rgb.data());
    const bool quarter = quarterTurn(orientation);
    // A 4000 x 3000 picture with orientation 6 becomes 3000 x 4000. `dst` must have exactly this
    // size, or OpenCV would write to a buffer of its own and leave the result zeroed.
    Image out{quarter ? image.height : image.width, quarter ? image.width : image.height, {}};
    out.rgb.resize(image.rgb.size());
    cv::Mat dst(out.height, out.width, CV_8UC3, out.rgb.data());
    switch (orientation) {
        case 2:
            cv::flip(src, dst, 1);
            break;
        case 3:
            cv::rotate(src, dst, cv::ROTATE_180);
            break;
        case 4:
            cv::flip(src, dst, 0);
            break;
        case 5:
            cv::transpose(src, dst);
            break;
        case 6:
            cv::rotate(src, dst, cv::ROTATE_90_CLOCKWISE);
            break;
        // A mirror across the other diagonal, made as a transpose and a half turn. Rows "a b" and
        // "c d" become "a c" and "b d", then "d b" and "c a". The second step keeps the size, so
        // it can work in place.
        case 7:
            cv::transpose(src, dst);
            cv::flip(dst, dst, -1);
            break;
        default:  // 8
            cv::rotate(src, dst, cv::ROTATE_90_COUNTERCLOCKWISE);
            break;
    }
    return out;
}

}  // namespace tessary::ImageCodec
