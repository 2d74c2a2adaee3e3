// The frames between the tool and its seed-provider helper: reassembled from any split, and refused when
// they are too long, followed by stray bytes, or carry seed bytes that do not match the length GetSeed gave.
#include "seed/provider/ProviderWire.h"

#include <gtest/gtest.h>

namespace tarvik::provider {
namespace {

FrameReader::State Feed(FrameReader& reader, const Bytes& bytes) {
    return reader.Add(bytes.data(), bytes.size());
}

TEST(ProviderWire, AFrameIsReassembledFromSingleBytes) {
    const Answer sent{0, 3, {7, 8, 9}};
    const Bytes frame = Frame(EncodeAnswer(sent));
    FrameReader reader;
    for (std::size_t i = 0; i + 1 < frame.size(); ++i)
        ASSERT_EQ(reader.Add(&frame[i], 1), FrameReader::State::NeedMore) << i;
    ASSERT_EQ(reader.Add(&frame.back(), 1), FrameReader::State::Complete);
    const std::optional<Answer> got = DecodeAnswer(reader.Payload());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 0);
    EXPECT_EQ(got->length, 3);
    EXPECT_EQ(got->seed, sent.seed);
}

TEST(ProviderWire, OverlongAndTrailingBytesAreRefused) {
    FrameReader tooLong;
    // The length alone gives it away, before any payload.
    EXPECT_EQ(Feed(tooLong, {0x01, 0x04, 0x00, 0x00}), FrameReader::State::Bad); // 1025 bytes
    FrameReader trailing;
    Bytes frame = Frame({1});
    frame.push_back(0);
    EXPECT_EQ(Feed(trailing, frame), FrameReader::State::Bad);
    FrameReader largest;
    EXPECT_EQ(Feed(largest, Frame(Bytes(kMaxFramePayload, 0x55))), FrameReader::State::Complete);
}

TEST(ProviderWire, SeedBytesTravelExactlyForALengthWithinTheCapacity) {
    struct Case {
        std::int32_t length;
        std::size_t bytes;
        bool valid;
    };
    const Case cases[] = {
        {20, 20, true},  {96, 96, true}, {0, 0, true},  {1000, 0, true}, {-1, 0, true},
        {20, 19, false}, {20, 0, false}, {0, 1, false}, {97, 97, false}, {1000, 96, false},
    };
    for (const Case& c : cases) {
        Bytes payload = EncodeAnswer({0, c.length, {}});
        payload.resize(payload.size() + c.bytes, 0xAB);
        EXPECT_EQ(DecodeAnswer(payload).has_value(), c.valid) << c.length << " " << c.bytes;
    }
    EXPECT_FALSE(DecodeAnswer(Bytes{0, 0, 0, 0, 0, 0, 0}).has_value()) << "shorter than status and length";
}

} // namespace
} // namespace tarvik::provider
