// The protocol's framing on its own: what PacketReader makes of the debugger's bytes, and
// what frame() sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gdb/packet.h"

namespace sim::gdb {
namespace {

using Kind = PacketReader::Event::Kind;

struct Expected {
    Kind kind;
    std::string payload;
};

// In the table, only Packet events carry a payload; the other kinds are expected with an empty
// one.
struct ReaderCase {
    const char* what;
    std::string bytes;
    std::vector<Expected> events;
};

// The explicit length keeps zero bytes, at which a string built from the bare pointer would end.
std::string s(const char* p, size_t n) { return std::string(p, n); }

// The checksum is the low byte of the sum of the bytes between '$' and '#', taken before
// unescaping: "X0,1:}]" sums to 0x1f9, sent as f9. The dangling-escape row has a matching checksum
// (0x6d + 0x30 + 0x7d = 0x11a), so the escape alone must make it Bad.
const ReaderCase kReaderCases[] = {
    {"a packet", "$g#67", {{Kind::Packet, "g"}}},
    {"upper-case checksum digits", "$m0,4#FD", {{Kind::Packet, "m0,4"}}},
    {"an empty packet", "$#00", {{Kind::Packet, ""}}},
    {"a wrong checksum", "$g#68", {{Kind::Bad, ""}}},
    {"a checksum that is not hex", "$g#6z", {{Kind::Bad, ""}}},
    {"acks and the interrupt byte between packets", "+-\x03", {{Kind::Ack, ""}, {Kind::Nack, ""}, {Kind::Interrupt, ""}}},
    {"noise before a packet is ignored", "xyz\r\n$g#67", {{Kind::Packet, "g"}}},
    {"an escaped byte: }] is ']' ^ 0x20 = '}'", "$X0,1:}]#f9", {{Kind::Packet, "X0,1:}"}}},
    {"0x03 inside a packet is data", s("$X0,1:\x03#22", 11), {{Kind::Packet, s("X0,1:\x03", 6)}}},
    {"an escape with nothing after it", "$m0}#1a", {{Kind::Bad, ""}}},
    {"a packet cut short by a new one", "$m0,$g#67", {{Kind::Bad, ""}, {Kind::Packet, "g"}}},
    {"two packets in one read", "$g#67$?#3f", {{Kind::Packet, "g"}, {Kind::Packet, "?"}}},
};

class Reader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(Reader, Events) {
    const ReaderCase& c = GetParam();
    // Whole, and one byte at a time: the same events.
    for (bool bytewise : {false, true}) {
        // A new reader for each pass. The bytewise pass needs it to keep its place in a packet
        // between feed() calls, which add their events to ev.
        PacketReader r;
        std::vector<PacketReader::Event> ev;
        if (bytewise)
            for (char ch : c.bytes) r.feed(std::string_view(&ch, 1), ev);
        else
            r.feed(c.bytes, ev);
        // Fatal on a mismatch, because the loop below indexes c.events up to ev.size().
        ASSERT_EQ(ev.size(), c.events.size()) << c.what << (bytewise ? " (byte by byte)" : "");
        for (size_t i = 0; i < ev.size(); i++) {
            EXPECT_EQ(ev[i].kind, c.events[i].kind) << c.what << ", event " << i;
            EXPECT_EQ(ev[i].payload, c.events[i].payload) << c.what << ", event " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Packets, Reader, ::testing::ValuesIn(kReaderCases));

TEST(Reader, ALongPacketIsRefusedAndTheNextOneRead) {
    PacketReader r;
    std::vector<PacketReader::Event> ev;
    // One byte over the limit. The refused packet must give a single event, with nothing more from
    // its tail or checksum.
    std::string big = "$" + std::string(kMaxPacket + 1, 'a') + "#00";
    r.feed(big + "$g#67", ev);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].kind, Kind::TooLong);
    EXPECT_EQ(ev[1].kind, Kind::Packet);
    EXPECT_EQ(ev[1].payload, "g");
}

TEST(Frame, ChecksumAndEscapes) {
    // 0x4f + 0x4b = 0x9a, in lower-case digits.
    EXPECT_EQ(frame("OK"), "$OK#9a");
    EXPECT_EQ(frame(""), "$#00");
    // '#', '$', '}' and '*' go as '}' and the byte XOR 0x20; the checksum counts what is sent.
    EXPECT_EQ(frame("a#b$c}d*"), "$a}\x03" "b}\x04" "c}]d}\x0a#ec");
}

TEST(Frame, WhatItSendsReadsBackAsThePayload) {
    std::string payload;
    // All 256 values, so the bytes that need escaping are among them. The counter is an int
    // because an 8-bit one would wrap before reaching 256.
    for (int b = 0; b < 256; b++) payload += static_cast<char>(b);
    PacketReader r;
    std::vector<PacketReader::Event> ev;
    r.feed(frame(payload), ev);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].kind, Kind::Packet);
    EXPECT_EQ(ev[0].payload, payload);
}

TEST(Hex, Fields) {
    std::string b;
    EXPECT_TRUE(from_hex("00ff7a", &b));
    EXPECT_EQ(b, s("\x00\xff\x7a", 3));
    EXPECT_EQ(to_hex(b), "00ff7a");
    // An odd number of digits is refused, as are characters that are not hex.
    EXPECT_FALSE(from_hex("abc", &b));
    EXPECT_FALSE(from_hex("zz", &b));
    uint64_t v;
    EXPECT_TRUE(parse_hex("c1000ee", &v));
    EXPECT_EQ(v, 0xc1000eeu);
    EXPECT_FALSE(parse_hex("", &v));
    // The whole string must be digits: a valid start is not enough.
    EXPECT_FALSE(parse_hex("12,", &v));
    // 17 digits are 68 bits, more than a uint64_t holds.
    EXPECT_FALSE(parse_hex("11112222333344445", &v));
    // Words go in memory order, low byte first: 0x0c7ff400 is 00 f4 7f 0c.
    EXPECT_EQ(word_hex(0x0c7ff400), "00f47f0c");
    uint32_t w;
    EXPECT_TRUE(hex_word("00f47f0c", &w));
    EXPECT_EQ(w, 0x0c7ff400u);
    EXPECT_FALSE(hex_word("00f47f0", &w));
}

}  // namespace
}  // namespace sim::gdb
