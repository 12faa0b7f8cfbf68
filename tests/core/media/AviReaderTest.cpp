/*
 * Checks how AviRemuxer reads AVI files: which ones it accepts, which frames the index yields, and
 * which configuration bytes it derives for MPEG-4. Small helpers assemble chunks into byte
 * strings, and Avi::build joins them into a complete file in memory whose fields a test can change
 * one at a time. The bytes then go through probe, or through sections and parseIndex when the
 * frames themselves matter. The last test repeats the main checks on generated clips on disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "core/media/AviRemuxer.h"
#include "support/media/ClipPatcher.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace AviReaderTest {

using Bytes = std::string;

// RIFF numbers are little-endian, and each cast to char keeps just the low 8 bits of the shifted
// value.
Bytes le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
Bytes le16(std::uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }

// The size field gives the body length without the padding. A 5-byte body therefore writes size 5
// but takes 14 bytes: 8 of header, 5 of data and 1 of padding, so that the next chunk starts at an
// even offset.
Bytes chunk(std::string_view id, const Bytes& body) {
    Bytes c = Bytes(id) + le32(static_cast<std::uint32_t>(body.size())) + body;
    if (body.size() % 2 == 1) c.push_back('\0');
    return c;
}
// A list is a chunk whose body starts with its four-letter type, so the size includes those 4
// bytes.
Bytes list(std::string_view type, const Bytes& body) { return chunk("LIST", Bytes(type) + body); }

// The filler puts scale at byte 20 and rate at byte 24 of the body. Frames per second is rate
// divided by scale, so 1 and 25 mean 25.
Bytes strh(std::string_view type, std::uint32_t scale, std::uint32_t rate) {
    return chunk("strh", Bytes(type) + Bytes(16, '\0') + le32(scale) + le32(rate) + Bytes(24, '\0'));
}
// The fields before extra add up to 40 bytes, and the leading size field counts extra as well. A
// negative height passes through the cast as its two's complement bits.
Bytes bitmap(std::string_view code, std::int32_t width, std::int32_t height, const Bytes& extra = {}) {
    return chunk("strf", le32(static_cast<std::uint32_t>(40 + extra.size())) + le32(static_cast<std::uint32_t>(width)) +
                             le32(static_cast<std::uint32_t>(height)) + le16(1) + le16(24) + Bytes(code) +
                             Bytes(20, '\0') + extra);
}
// Only the format tag varies. The other values agree with each other: 2 channels of 16 bits give
// blocks of 4 bytes, and 44100 blocks a second give 176400.
Bytes wave(std::uint16_t tag) {
    return chunk("strf", le16(tag) + le16(2) + le32(44100) + le32(176400) + le16(4) + le16(16));
}

// Describes a test file with ten frames, each followed by an audio chunk. The defaults give a
// valid file once streamLists is filled, and tests change single fields to break one thing.
struct Avi {
    std::vector<Bytes> streamLists;
    int frames = 10;
    // Frame numbers, from 0, whose chunk has no payload. They still get a chunk and an index entry
    // with size 0.
    std::vector<int> emptyFrames;
    bool absoluteIndex = false;
    bool withIndex = true;
    std::string_view form = "AVI ";
    // Entries added after the true ones: (id, offset from the movi type, size).
    std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> extraEntries;

    Bytes build() const {
        Bytes hdrl;
        for (const Bytes& s : streamLists) hdrl += list("strl", s);
        Bytes movi;
        Bytes index;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> places;  // offset in movi body, size
        for (int i = 0; i < frames; ++i) {
            const bool empty = std::ranges::find(emptyFrames, i) != emptyFrames.end();
            const Bytes payload = empty ? Bytes() : Bytes(6, static_cast<char>('a' + i));
            // Taken before the chunk is appended, so it is the offset of the chunk's header, not
            // of its payload.
            places.emplace_back(static_cast<std::uint32_t>(movi.size()), static_cast<std::uint32_t>(payload.size()));
            movi += chunk("00dc", payload);
            movi += chunk("01wb", Bytes(4, 'w'));
        }
        // The RIFF size stays 0, so a reader that relied on it would refuse these files.
        const Bytes head = "RIFF" + le32(0) + Bytes(form) + list("hdrl", hdrl);
        // The movi list type sits 8 bytes into the LIST chunk.
        const auto moviType = static_cast<std::uint32_t>(head.size() + 8);
        for (int i = 0; i < frames; ++i) {
            // Index offsets count from the movi type, 4 bytes before the list's body. Frame 0 is
            // thus at 4, and frame 1 at 30 after a 14-byte video and a 12-byte audio chunk.
            const std::uint32_t rel = 4 + places[static_cast<std::size_t>(i)].first;
            // Flag 0x10 marks a keyframe and is set on frame 0 only. Audio chunks get no entry.
            // The absolute form adds the position of the movi type in the file.
            index += "00dc" + le32(i == 0 ? 0x10 : 0) + le32(absoluteIndex ? rel + moviType : rel) +
                     le32(places[static_cast<std::size_t>(i)].second);
        }
        for (const auto& [id, offset, size] : extraEntries) index += id + le32(0) + le32(offset) + le32(size);
        return head + list("movi", movi) + (withIndex ? chunk("idx1", index) : Bytes());
    }
};

std::optional<AviRemuxer::Probe> probeOf(const Bytes& file) {
    return AviRemuxer::probe(AviBytes::memory({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()}));
}

Avi plainAvi(std::string_view code = "XVID") {
    Avi a;
    a.streamLists = {strh("vids", 1, 25) + bitmap(code, 320, 180), strh("auds", 1, 44100) + wave(1)};
    return a;
}

TEST(AviReader, ProbesOneSupportedVideoStreamWithItsIndexedFrames) {
    Avi avi = plainAvi();
    avi.emptyFrames = {3, 7};
    const auto probe = probeOf(avi.build());
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->video.fourCC, "XVID");
    EXPECT_EQ(probe->video.width, 320);
    // Of the ten frames, the two empty ones are not counted, and the duration below follows the
    // remaining eight: 8 / 25 = 0.32 seconds.
    EXPECT_EQ(probe->frameCount, 8);
    EXPECT_DOUBLE_EQ(probe->duration, 8.0 / 25.0);
    ASSERT_TRUE(probe->audio);
    EXPECT_TRUE(probe->audio->isPCM());
    EXPECT_EQ(probe->audio->streamIndex, 1);

    avi.absoluteIndex = true;
    const Bytes absolute = avi.build();
    avi.absoluteIndex = false;
    const Bytes relative = avi.build();
    auto framesOf = [](const Bytes& file) {
        const auto b = AviBytes::memory({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
        const auto s = AviRemuxer::sections(b);
        // parseIndex takes the two parts of the sections pair in reverse order, second before
        // first; the final 0 is the video stream's number.
        return s ? AviRemuxer::parseIndex(b, s->second, s->first, 0) : std::vector<AviRemuxer::Frame>{};
    };
    const auto frames = framesOf(relative);
    ASSERT_EQ(frames.size(), 8U);
    // The file does not say which offset form it uses, so the reader has to tell them apart and
    // arrive at identical frames.
    EXPECT_EQ(framesOf(absolute), frames);
    EXPECT_TRUE(frames[0].isKeyframe);
    EXPECT_FALSE(frames[1].isKeyframe);
    const auto b = AviBytes::memory({reinterpret_cast<const std::uint8_t*>(relative.data()), relative.size()});
    EXPECT_EQ(AviRemuxer::frameData(b, frames[1]), std::vector<std::uint8_t>(6, 'b'));
    const auto layout = AviRemuxer::parseTopLevel(b);
    // The index holds no audio entries, so these ten chunks can only come from walking the movi
    // list itself.
    EXPECT_EQ(AviRemuxer::audioChunks(b, *layout.movi, 1).size(), 10U);
    EXPECT_TRUE(AviRemuxer::audioChunks(b, *layout.movi, 0).empty());
}

// A crafted index repeats an entry thousands of times, names chunks of
// another id or size, ranges outside the movi list or into a payload: only
// the true frames remain, each once.
TEST(AviReader, AnIndexNamesEachTrueChunkOnce) {
    Avi avi = plainAvi();
    const auto framesOf = [](const Bytes& file) {
        const auto b = AviBytes::memory({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
        const auto s = AviRemuxer::sections(b);
        return s ? AviRemuxer::parseIndex(b, s->second, s->first, 0) : std::vector<AviRemuxer::Frame>{};
    };
    const auto truth = framesOf(avi.build());
    ASSERT_EQ(truth.size(), 10U);
    // Each frame is a 14-byte "00dc" chunk then a 12-byte "01wb" chunk.
    constexpr std::uint32_t kPair = 26;
    // Adds 500 repeats of each of the ten true entries, with the right id, offset and size, so
    // that nothing but the repetition can rule them out.
    for (int i = 0; i < 5000; ++i) avi.extraEntries.emplace_back("00dc", 4 + kPair * (i % 10), 6);
    avi.extraEntries.emplace_back("00dc", 4 + 14, 4);              // the audio chunk after frame 0
    avi.extraEntries.emplace_back("00dc", 4, 200);                 // frame 0 with a larger size
    avi.extraEntries.emplace_back("00dc", 4 + 3, 6);               // into frame 0's payload
    avi.extraEntries.emplace_back("00dc", 0xFFFFFF00u, 6);         // far outside
    // The movi list ends 264 bytes after its type, and 8 bytes further on the index's first entry
    // begins with the text 00dc. The bytes look like a frame's id but lie outside the list.
    avi.extraEntries.emplace_back("00dc", kPair * 10 + 4 + 8, 6);  // the index itself
    EXPECT_EQ(framesOf(avi.build()), truth);
    const auto probe = probeOf(avi.build());
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->frameCount, 10);
}

TEST(AviReader, RefusesWhatItCannotRewrap) {
    struct Case {
        const char* name;
        Bytes file;
    };
    // Each change is applied to a fresh file that would otherwise be accepted, so a refusal has
    // one cause.
    auto with = [](auto change) {
        Avi a = plainAvi();
        change(a);
        return a.build();
    };
    const Case cases[] = {
        {"11 bytes", Bytes("RIFF\0\0\0\0AVI", 11)},
        {"other form", with([](Avi& a) { a.form = "WAVE"; })},
        {"no index", with([](Avi& a) { a.withIndex = false; })},
        {"H264", with([](Avi& a) { a.streamLists[0] = strh("vids", 1, 25) + bitmap("H264", 320, 180); })},
        {"strf before strh", with([](Avi& a) { a.streamLists[0] = bitmap("XVID", 320, 180) + strh("vids", 1, 25); })},
        {"ADPCM audio", with([](Avi& a) { a.streamLists[1] = strh("auds", 1, 44100) + wave(2); })},
        {"two audio streams", with([](Avi& a) { a.streamLists.push_back(strh("auds", 1, 44100) + wave(1)); })},
        {"zero rate", with([](Avi& a) { a.streamLists[0] = strh("vids", 1, 0) + bitmap("XVID", 320, 180); })},
        {"all frames dropped", with([](Avi& a) { a.emptyFrames = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}; })},
    };
    for (const Case& c : cases) EXPECT_FALSE(probeOf(c.file)) << c.name;

    // The code is matched in lower case too. A negative height marks a picture stored from the top
    // down, and the reader gives its size as 480.
    const auto lower = probeOf(with([](Avi& a) {
        a.streamLists = {strh("vids", 1, 25) + bitmap("mjpg", 320, -480), strh("auds", 1, 44100) + wave(0x55)};
    }));
    ASSERT_TRUE(lower);
    EXPECT_TRUE(lower->video.isMotionJPEG());
    EXPECT_EQ(lower->video.height, 480);
    EXPECT_TRUE(lower->audio->isMP3());
    // The smallest 32-bit number has no positive counterpart in 32 bits, so its sign cannot simply
    // be turned and the file is refused.
    const auto extreme = probeOf(with([](Avi& a) {
        a.streamLists[0] = strh("vids", 1, 25) + bitmap("XVID", 320, std::numeric_limits<std::int32_t>::min());
    }));
    EXPECT_FALSE(extreme);
}

TEST(AviReader, AChunkMayEndOneBytePastTheFileButNotTwo) {
    Avi avi = plainAvi();
    const Bytes file = avi.build();
    const std::size_t idx1 = file.rfind("idx1");
    ASSERT_NE(idx1, Bytes::npos);
    // The index is the last chunk, so its size is what remains after its 8-byte header: ten
    // entries of 16 bytes, 160. A stated 161 is still accepted and 162 is not.
    const std::uint32_t size = static_cast<std::uint32_t>(file.size() - idx1 - 8);
    Bytes onePast = file;
    onePast.replace(idx1 + 4, 4, le32(size + 1));
    EXPECT_TRUE(probeOf(onePast));
    Bytes twoPast = file;
    twoPast.replace(idx1 + 4, 4, le32(size + 2));
    EXPECT_FALSE(probeOf(twoPast));
}

TEST(AviReader, MpegFourConfigurationBytes) {
    using V = std::vector<std::uint8_t>;
    const V frame{0, 0, 1, 0xB0, 1, 0, 0, 1, 0x20, 9, 0, 0, 1, 0xB6, 5, 5};
    EXPECT_EQ(AviRemuxer::extractVolHeader(frame), (V{0, 0, 1, 0xB0, 1, 0, 0, 1, 0x20, 9}));
    // Picture data that comes first means there is no header to take.
    EXPECT_FALSE(AviRemuxer::extractVolHeader(V{0, 0, 1, 0xB6, 1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(AviRemuxer::extractVolHeader(V{0, 0, 1, 0xB0, 1, 2, 3, 4}));
    // The lengths nest: 4 configuration bytes make the 0x05 part 9 bytes long with its tag and
    // length; 13 fixed bytes bring the 0x04 part to 22 (0x16); and 3 + 27 + 6 gives 36 (0x24) for
    // the outer one. Each length is written in four bytes, the first three being 0x80.
    const V esds = AviRemuxer::buildEsdsPayload(V{0, 0, 1, 0x20});
    const V expected{0,    0,    0,    0,    0x03, 0x80, 0x80, 0x80, 0x24, 0,    1,    0,    0x04, 0x80, 0x80,
                     0x80, 0x16, 0x20, 0x11, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                     0x05, 0x80, 0x80, 0x80, 0x04, 0,    0,    1,    0x20, 0x06, 0x80, 0x80, 0x80, 0x01, 0x02};
    EXPECT_EQ(esds, expected);
}

TEST(AviReader, GeneratedClipsAndDamagedIndexes) {
    const auto mpeg4 = AviRemuxer::probe(test::testClip("mpeg4-mp3.avi"));
    ASSERT_TRUE(mpeg4);
    EXPECT_EQ(mpeg4->video.fourCC, "XVID");
    EXPECT_EQ(mpeg4->video.width, 320);
    EXPECT_EQ(mpeg4->video.height, 180);
    EXPECT_EQ(mpeg4->frameCount, 60);
    EXPECT_NEAR(mpeg4->duration, 2.0, 0.05);
    ASSERT_TRUE(mpeg4->audio);
    EXPECT_TRUE(mpeg4->audio->isMP3());
    const auto mjpeg = AviRemuxer::probe(test::testClip("mjpeg-pcm.avi"));
    ASSERT_TRUE(mjpeg);
    EXPECT_TRUE(mjpeg->video.isMotionJPEG());
    EXPECT_TRUE(mjpeg->audio && mjpeg->audio->isPCM());
    // Both files hold usable video, but the first has a codec that is not rewrapped and the second
    // is not an AVI.
    EXPECT_FALSE(AviRemuxer::probe(test::testClip("h264-pcm.avi")));
    EXPECT_FALSE(AviRemuxer::probe(test::testClip("h264-aac.mp4")));

    test::TempDir dir;
    const auto original = AviRemuxer::videoFrames(test::testClip("mpeg4-mp3.avi"), *mpeg4);
    ASSERT_TRUE(original);
    const auto absolute = test::copyClip(dir, "mpeg4-mp3.avi");
    test::makeAviIndexAbsolute(absolute);
    // The probe of the untouched clip is reused on purpose: only the form of the offsets differs
    // between the files, so the frames must be equal.
    EXPECT_EQ(AviRemuxer::videoFrames(absolute, *mpeg4), original);
    const auto renamed = test::copyClip(dir, "mjpeg-pcm.avi");
    test::renameAviIndex(renamed);
    // With the index chunk under another name no index is found, and there is no fallback to
    // scanning for frames.
    EXPECT_FALSE(AviRemuxer::probe(renamed));
}

}  // namespace AviReaderTest
}  // namespace tessary
