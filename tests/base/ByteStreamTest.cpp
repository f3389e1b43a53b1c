/*
 * Runs the same kinds of reads and writes over memory, file and windowless streams and compares
 * the resulting bytes with arrays built by hand. BinaryWriter and BinaryReader work on a stream
 * owned by the test and share its position, so a seek on the stream takes effect for the next read
 * or write. A writer closes its stream when it is closed or destroyed, which is why several checks
 * follow the end of a scope. Failures arrive as exceptions. The last test covers replacing a whole
 * file through a callback.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/ByteStream.h"
#include "tests/support/Files.h"

using TestSupport::ReadFileBytes;

using namespace Engine::IO;
using Bytes = std::vector<uint8_t>;

namespace {

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep concurrent runs and different tests out of each
        // other's folder.
        m_Folder = std::filesystem::temp_directory_path() /
                   ("bytestream-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_Folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_Folder); }

    size_t EntryCount() const {
        // The empty braces become a default-constructed directory_iterator, which is the end
        // iterator. Entries inside subfolders are not counted.
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(m_Folder), {}));
    }

    std::filesystem::path m_Folder;
};

// A stream without a window: every write reaches WriteSlow.
class WindowlessStream final : public Stream {
public:
    bool CanRead() const override { return false; }
    bool CanWrite() const override { return true; }
    int64_t Length() override { return static_cast<int64_t>(m_Bytes.size()); }
    int64_t Position() override { return static_cast<int64_t>(m_Position); }
    // Seeking past the end changes no data and no length; the gap is filled when the next write
    // arrives.
    void Position(int64_t position) override { m_Position = static_cast<size_t>(position); }
    void Close() override {}
    bool IsClosed() const override { return false; }

    Bytes m_Bytes;

protected:
    size_t ReadSlow(uint8_t*, size_t) override { return 0; }
    void WriteSlow(const uint8_t* bytes, size_t count) override {
        // Growing with resize zero-fills what lies between the old end and the position. An
        // overwrite inside the data leaves the size alone.
        if (m_Bytes.size() < m_Position + count) m_Bytes.resize(m_Position + count);
        std::copy(bytes, bytes + count, m_Bytes.begin() + static_cast<ptrdiff_t>(m_Position));
        m_Position += count;
    }

private:
    size_t m_Position = 0;
};

}  // namespace

TEST(MemoryStream, ReadsWritesAndSeeksLikeOneArray) {
    MemoryStream stream;
    {
        // The scope ends the writer's life before the checks below, and its destructor closes the
        // stream.
        BinaryWriter writer(stream);
        writer.Write(uint8_t{0xAB});
        writer.Write(uint16_t{0x1234});
        writer.Write(int32_t{-2});
        EXPECT_EQ(7, stream.Position());
        stream.Position(10);  // past the end: the gap reads as zeros
        EXPECT_EQ(7, stream.Length());
        writer.Write(uint8_t{9});
        // Offset 1 holds 0x34, the low byte of 0x1234, so the overwrite turns the pair 34 12 into
        // 55 12.
        stream.Position(1);
        writer.Write(uint8_t{0x55});  // overwrite inside the data
        EXPECT_EQ(11, stream.Length());
    }
    EXPECT_TRUE(stream.IsClosed());
    // The contents stay readable through ToArray after closing, while stream reads and writes
    // throw.
    EXPECT_EQ((Bytes{0xAB, 0x55, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 9}), stream.ToArray());
    EXPECT_THROW(stream.WriteByte(1), IOException);
    EXPECT_THROW(stream.ReadByte(), IOException);

    const Bytes data = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 7};
    MemoryStream view{std::span<const uint8_t>(data)};
    BinaryReader reader(view);
    EXPECT_EQ(0x1234, reader.ReadUInt16());
    EXPECT_EQ(0x12345678, reader.ReadInt32());
    // Two bytes and four bytes are consumed out of seven.
    EXPECT_EQ(1, reader.RemainingBytes());
    view.Position(0);
    EXPECT_EQ(0x34, reader.ReadByte());
    EXPECT_THROW(view.WriteByte(0), IOException);  // a view is read only
    view.Position(6);
    // Two bytes are requested with one left, so the read fails after taking that one and the
    // position ends at 7.
    uint8_t two[2];
    EXPECT_THROW(reader.ReadBytes(two), EndOfStreamException);
    EXPECT_EQ(7, view.Position());  // what could be read was consumed
    EXPECT_THROW(reader.ReadByte(), EndOfStreamException);
}

TEST_F(TempFolder, FileStreamKeepsPositionsAcrossItsBuffer) {
    const auto file = m_Folder / "data.bin";
    Bytes data(200'000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    {
        FileStream stream(file, FileMode::Create);
        BinaryWriter writer(stream);
        writer.Write(std::span<const uint8_t>(data.data(), 10));
        // Single-byte writes up to offset 70'000 force the buffer to be emptied along the way; the
        // remaining 130'000 bytes then go out in one call.
        for (size_t i = 10; i < 70'000; ++i) writer.Write(data[i]);
        writer.Write(std::span<const uint8_t>(data.data() + 70'000, data.size() - 70'000));
        EXPECT_EQ(200'000, stream.Position());
        // Closing pushes out buffered bytes, so the file is complete when it is read back below.
        writer.Close();
    }
    EXPECT_EQ(data, ReadFileBytes(file));

    FileStream stream(file, FileMode::Open);
    BinaryReader reader(stream);
    EXPECT_EQ(data[0], reader.ReadByte());
    EXPECT_EQ(1, stream.Position());  // the stream's buffer does not move the position
    stream.Position(65'540);          // beyond the first buffer
    EXPECT_EQ(data[65'540], reader.ReadByte());
    // The single read above moved the position to 65'541, so this is exactly what remains.
    Bytes rest(data.size() - 65'541);
    reader.ReadBytes(rest);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), data.begin() + 65'541));
    EXPECT_EQ(0, reader.RemainingBytes());
    EXPECT_THROW(reader.ReadByte(), EndOfStreamException);
    reader.Close();
    EXPECT_TRUE(stream.IsClosed());
    // FileMode::Open does not create a file that is absent.
    EXPECT_THROW(FileStream(m_Folder / "missing.bin", FileMode::Open), IOException);
}

// Bytes written in place land exactly where plain writes would, on every kind
// of stream: room larger than a file stream's buffer, a gap left by a seek,
// room that is only partly committed, and a fill that fails half way.
TEST_F(TempFolder, WritesInPlaceLikePlainWrites) {
    Bytes big(70'000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 13 + 1);
    // Shared by all three streams, so one expected array serves for each of them.
    const auto writeAll = [&](Stream& stream) {
        BinaryWriter writer(stream);
        writer.Write(uint8_t{1});
        // The callback returns the end of what it wrote, and only that much counts: 3 of the 10
        // bytes of room are committed.
        writer.WriteInPlace(10, [](uint8_t* out) {
            for (const int b : {2, 3, 4}) *out++ = static_cast<uint8_t>(b);
            return out;
        });
        writer.Write(uint32_t{0x08070605});
        EXPECT_THROW(writer.WriteInPlace(8,
                                         [](uint8_t* out) -> uint8_t* {
                                             *out = 0xEE;
                                             throw IOException("failed half way");
                                         }),
                     IOException);
        writer.Write(uint16_t{0x0A09});
        stream.ExpectWrites(big.size());  // a hint: no bytes, nothing moves
        writer.WriteInPlace(big.size(), [&](uint8_t* out) { return std::copy(big.begin(), big.end(), out); });
        // Skips two bytes without writing them; they show up as the two zeros before 0x7F in the
        // expected array.
        stream.Position(stream.Position() + 2);
        const int64_t length = stream.Length();
        stream.ExpectWrites(1 << 20);
        // Even the largest possible hint must neither throw nor change the length.
        stream.ExpectWrites(SIZE_MAX);
        EXPECT_EQ(length, stream.Length());
        writer.WriteInPlace(4, [](uint8_t* out) {
            *out = 0x7F;
            return out + 1;
        });
        // The sum is 70'013: the failed fill adds nothing, the skipped gap adds 2 and the last
        // fill adds 1 of its 4.
        EXPECT_EQ(static_cast<int64_t>(1 + 3 + 4 + 2 + big.size() + 2 + 1), stream.Position());
        // The file is read back while its FileStream object still exists, so the bytes have to
        // reach it here and not in a destructor.
        writer.Close();
    };
    Bytes expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    expected.insert(expected.end(), big.begin(), big.end());
    expected.insert(expected.end(), {0, 0, 0x7F});

    MemoryStream memory;
    writeAll(memory);
    EXPECT_EQ(expected, memory.ToArray());
    EXPECT_THROW(memory.ReserveWrite(1), IOException);  // closed

    const auto file = m_Folder / "in-place.bin";
    FileStream fileStream(file, FileMode::Create);
    writeAll(fileStream);
    EXPECT_EQ(expected, ReadFileBytes(file));

    WindowlessStream windowless;
    writeAll(windowless);
    EXPECT_EQ(expected, windowless.m_Bytes);
}

// Taking the bytes hands over the written array itself; a view's bytes are
// copied. Either way the stream is closed and left empty.
TEST(MemoryStream, HandsOverItsBytes) {
    MemoryStream stream;
    // The temporary writer is destroyed at the end of this statement and closes the stream.
    // TakeBytes still works on the closed stream.
    BinaryWriter(stream).Write(uint32_t{0x04030201});
    const OwnedBytes bytes = stream.TakeBytes();
    EXPECT_EQ((Bytes{1, 2, 3, 4}), Bytes(bytes.begin(), bytes.end()));
    EXPECT_TRUE(stream.IsClosed());
    EXPECT_TRUE(stream.ToArray().empty());
    EXPECT_THROW(stream.WriteByte(0), IOException);

    const Bytes data = {9, 8, 7};
    MemoryStream view{std::span<const uint8_t>(data)};
    view.ExpectWrites(10);  // ignored by a read-only stream
    const OwnedBytes copied = view.TakeBytes();
    // Different addresses show that the result does not alias the caller's array, which the view
    // merely borrowed.
    EXPECT_NE(data.data(), copied.data());
    EXPECT_EQ(data, Bytes(copied.begin(), copied.end()));
    EXPECT_TRUE(MemoryStream().TakeBytes().empty());

    // Room made for writes that did not come is given back with the bytes.
    MemoryStream hinted;
    hinted.ExpectWrites(1 << 20);
    Bytes written(10'000);
    // 251 is prime, so data displaced by a power of two would not match the pattern.
    for (size_t i = 0; i < written.size(); ++i) written[i] = static_cast<uint8_t>(i % 251);
    BinaryWriter(hinted).Write(written);
    // Only the 10'000 written bytes come back, not the megabyte hinted at.
    const OwnedBytes trimmed = hinted.TakeBytes();
    EXPECT_EQ(written, Bytes(trimmed.begin(), trimmed.end()));
}

TEST_F(TempFolder, ReplacesTheTargetOnlyAfterASuccessfulWrite) {
    const auto target = m_Folder / "list.dat";
    std::ofstream(target) << "old";
    const auto writeNew = [](Stream& stream) {
        BinaryWriter writer(stream);
        // The length of 3 leaves out the literal's terminating zero. The writer closes the stream
        // on return, so WriteFileReplacing has to cope with a callback that has closed it already.
        writer.Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("new"), 3));
        return true;
    };

    // Refused: the target stays, the temporary file is gone.
    EXPECT_FALSE(WriteFileReplacing(target, [](Stream& stream) {
        stream.WriteByte('x');
        return false;
    }));
    EXPECT_EQ((Bytes{'o', 'l', 'd'}), ReadFileBytes(target));
    // A single entry means that only the target is left in the folder.
    EXPECT_EQ(1u, EntryCount());

    // Failed half way: the same.
    EXPECT_THROW(WriteFileReplacing(target,
                                    [](Stream& stream) -> bool {
                                        stream.WriteByte('x');
                                        // The exception passes through to the caller after the
                                        // temporary file has been removed.
                                        throw IOException("disk full");
                                    }),
                 IOException);
    EXPECT_EQ((Bytes{'o', 'l', 'd'}), ReadFileBytes(target));
    EXPECT_EQ(1u, EntryCount());

    EXPECT_TRUE(WriteFileReplacing(target, writeNew));
    EXPECT_EQ((Bytes{'n', 'e', 'w'}), ReadFileBytes(target));
    EXPECT_EQ(1u, EntryCount());

    // Missing parent folders are not created, so the call throws without running to a result.
    EXPECT_THROW(WriteFileReplacing(m_Folder / "no-such-folder" / "x.dat", writeNew), IOException);
}
