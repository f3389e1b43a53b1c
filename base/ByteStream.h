#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// Seekable byte streams with a little-endian reader and writer. The reader
// never buffers ahead of what it returns (a stream may buffer, but its
// Position is always the position of the next byte the reader would return),
// so a caller can move the position between reads.
namespace Engine::IO {

// Reading past the end of a stream.
class EndOfStreamException : public std::runtime_error {
public:
    EndOfStreamException() : std::runtime_error("Unable to read beyond the end of the stream.") {}
};

// Any other failure of a stream: closed, not readable or writable, a failed
// system call.
class IOException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Base of every stream. Single bytes and short runs go through an inline
// window onto the stream's buffer; a stream refills or flushes that window in
// its slow path, much like a stream buffer.
class Stream {
public:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream() = default;

    // The next byte, or -1 at the end of the stream.
    int ReadByte() {
        if (m_ReadNext != m_ReadEnd) return *m_ReadNext++;
        return ReadByteSlow();
    }
    // Up to buffer.size() bytes; fewer only at the end of the stream.
    size_t Read(std::span<uint8_t> buffer);
    // The bytes the read window holds now, starting at Position(): a reader
    // may parse them in place and then set Position past what it used. For
    // a memory stream that has been read from, the window holds all the
    // rest; it may also be shorter than the rest, or empty.
    std::span<const uint8_t> ReadWindow() const noexcept {
        return {m_ReadNext, static_cast<size_t>(m_ReadEnd - m_ReadNext)};
    }

    void WriteByte(uint8_t value) {
        if (m_WriteNext != m_WriteEnd) {
            *m_WriteNext++ = value;
            return;
        }
        WriteSlow(&value, 1);
    }
    void Write(std::span<const uint8_t> bytes);

    // Room for `count` bytes at the position, to be written in place and
    // handed over with CommitWrite: one check for a run of small writes
    // instead of one per write, and no copy. Nothing else may be written or
    // moved between the two; room that is never committed is not written.
    uint8_t* ReserveWrite(size_t count) {
        m_Staged = false;
        if (static_cast<size_t>(m_WriteEnd - m_WriteNext) >= count) return m_WriteNext;
        return ReserveSlow(count);
    }
    // Writes the first `count` bytes of the room the last ReserveWrite gave.
    void CommitWrite(size_t count) {
        if (!m_Staged) {
            m_WriteNext += count;
            return;
        }
        CommitStaged(count);
    }

    // A hint that about `count` more bytes will be written at the position: a
    // stream may make room for them at once instead of growing step by step.
    // Writes nothing, and is ignored where it does not apply.
    virtual void ExpectWrites(size_t /*count*/) {}

    virtual bool CanRead() const = 0;
    virtual bool CanWrite() const = 0;
    bool CanSeek() const { return !IsClosed(); }
    virtual int64_t Length() = 0;
    virtual int64_t Position() = 0;
    // A position past the end is allowed; reading there gives the end, and
    // writing there fills the gap with zeros.
    virtual void Position(int64_t position) = 0;
    virtual void Flush() {}
    // Flushes and releases the stream; further reads and writes fail. Closing
    // twice does nothing.
    virtual void Close() = 0;
    virtual bool IsClosed() const = 0;

protected:
    virtual int ReadByteSlow();
    virtual size_t ReadSlow(uint8_t* buffer, size_t count) = 0;
    virtual void WriteSlow(const uint8_t* bytes, size_t count) = 0;
    // Opens a window of at least `count` bytes, or else stages the room in a
    // buffer of the stream's own that CommitWrite hands to WriteSlow; the
    // default stages.
    virtual uint8_t* ReserveSlow(size_t count);

    const uint8_t* m_ReadNext = nullptr;
    const uint8_t* m_ReadEnd = nullptr;
    uint8_t* m_WriteNext = nullptr;
    uint8_t* m_WriteEnd = nullptr;

private:
    void CommitStaged(size_t count);

    bool m_Staged = false;
    std::vector<uint8_t> m_Stage;
};

// Bytes a memory stream hands over without a copy; a contiguous range, so it
// converts to a span.
class OwnedBytes {
public:
    OwnedBytes() noexcept = default;

    const uint8_t* data() const noexcept { return m_Bytes.get(); }
    size_t size() const noexcept { return m_Size; }
    bool empty() const noexcept { return m_Size == 0; }
    const uint8_t* begin() const noexcept { return data(); }
    const uint8_t* end() const noexcept { return data() + m_Size; }

private:
    friend class MemoryStream;
    struct Free {
        void operator()(uint8_t* bytes) const noexcept;
    };
    OwnedBytes(std::unique_ptr<uint8_t, Free> bytes, size_t size) noexcept
        : m_Bytes(std::move(bytes)), m_Size(size) {}

    std::unique_ptr<uint8_t, Free> m_Bytes;
    size_t m_Size = 0;
};

// A stream over bytes in memory: either an owned, growable array (readable and
// writable) or a read-only view of bytes owned by the caller. The bytes stay
// available through ToArray() and TakeBytes() after Close().
class MemoryStream final : public Stream {
public:
    MemoryStream();
    explicit MemoryStream(std::vector<uint8_t> bytes);
    // A read-only view; the bytes must outlive the stream.
    explicit MemoryStream(std::span<const uint8_t> view);
    ~MemoryStream() override = default;

    bool CanRead() const override { return !m_Closed; }
    bool CanWrite() const override { return !m_Closed && !m_ReadOnly; }
    int64_t Length() override;
    int64_t Position() override;
    void Position(int64_t position) override;
    void Close() override;
    bool IsClosed() const override { return m_Closed; }
    void ExpectWrites(size_t count) override;

    std::vector<uint8_t> ToArray();
    // The bytes without a copy (a view's bytes are copied); the stream is
    // closed and left empty.
    OwnedBytes TakeBytes();

protected:
    size_t ReadSlow(uint8_t* buffer, size_t count) override;
    void WriteSlow(const uint8_t* bytes, size_t count) override;
    uint8_t* ReserveSlow(size_t count) override;

private:
    void Sync();
    void CheckOpen() const;
    // Grows the array for `count` bytes at the position and opens the write
    // window there.
    uint8_t* OpenWriteWindow(size_t count);
    void Grow(size_t capacity);

    // Grown with realloc, so a large array moves without a copy.
    std::unique_ptr<uint8_t, OwnedBytes::Free> m_Owned;
    size_t m_Capacity = 0;
    const uint8_t* m_Data = nullptr;
    size_t m_Length = 0;
    size_t m_Position = 0;
    bool m_ReadOnly = false;
    bool m_Closed = false;
};

enum class FileMode : uint8_t {
    Open,    // an existing file, read only
    Create,  // created or truncated, write only
};

// A buffered file stream. Errors of the system calls are IOException with the
// path and the system's reason.
class FileStream final : public Stream {
public:
    FileStream(const std::filesystem::path& path, FileMode mode);
    // Takes ownership of an open descriptor (for files made by mkstemp).
    FileStream(int fd, std::filesystem::path path, FileMode mode);
    ~FileStream() override;

    bool CanRead() const override { return m_Fd >= 0 && m_Mode == FileMode::Open; }
    bool CanWrite() const override { return m_Fd >= 0 && m_Mode == FileMode::Create; }
    int64_t Length() override;
    int64_t Position() override;
    void Position(int64_t position) override;
    void Flush() override;
    void Close() override;
    bool IsClosed() const override { return m_Fd < 0; }

protected:
    size_t ReadSlow(uint8_t* buffer, size_t count) override;
    void WriteSlow(const uint8_t* bytes, size_t count) override;
    uint8_t* ReserveSlow(size_t count) override;

private:
    [[noreturn]] void Fail(const char* what) const;
    void CheckOpen() const;
    void FlushWrites();
    void DropReadWindow();

    int m_Fd = -1;
    std::filesystem::path m_Path;
    FileMode m_Mode;
    std::vector<uint8_t> m_Buffer;
    int64_t m_BufferStart = 0;  // file offset of m_Buffer[0]
};

// Writes a file through a temporary file in the same folder that replaces the
// target only when `write` returned true and the stream was closed without
// error; otherwise the temporary file is removed and the target is left as it
// was. `write` may close the stream itself. Returns what `write` returned;
// failures propagate. A symbolic link is followed: the file it points to is
// replaced, and a replaced file keeps its permissions.
bool WriteFileReplacing(const std::filesystem::path& target, const std::function<bool(Stream&)>& write);

// Little-endian reader of fixed-width values. It does not own the stream's
// memory but owns its use: releasing the reader closes the stream.
class BinaryReader {
public:
    explicit BinaryReader(Stream& stream) noexcept : m_Stream(stream) {}
    BinaryReader(const BinaryReader&) = delete;
    BinaryReader& operator=(const BinaryReader&) = delete;
    ~BinaryReader() { Close(); }

    Stream& BaseStream() noexcept { return m_Stream; }
    void Close() noexcept;

    uint8_t ReadByte() {
        const int value = m_Stream.ReadByte();
        if (value < 0) throw EndOfStreamException();
        return static_cast<uint8_t>(value);
    }
    // Exactly buffer.size() bytes, or EndOfStreamException.
    void ReadBytes(std::span<uint8_t> buffer);
    uint16_t ReadUInt16();
    int32_t ReadInt32();
    uint32_t ReadUInt32();
    // Bytes between the position and the end of the stream (0 past the end).
    int64_t RemainingBytes();

private:
    Stream& m_Stream;
};

// Little-endian writer. Releasing the writer flushes and closes the stream;
// Close() reports a failed flush, the destructor cannot.
class BinaryWriter {
public:
    explicit BinaryWriter(Stream& stream) noexcept : m_Stream(stream) {}
    BinaryWriter(const BinaryWriter&) = delete;
    BinaryWriter& operator=(const BinaryWriter&) = delete;
    ~BinaryWriter();

    Stream& BaseStream() noexcept { return m_Stream; }
    void Close();

    void Write(uint8_t value) { m_Stream.WriteByte(value); }
    void Write(std::span<const uint8_t> bytes) { m_Stream.Write(bytes); }
    void Write(uint16_t value) { WriteLittleEndian(value); }
    void Write(int32_t value) { WriteLittleEndian(static_cast<uint32_t>(value)); }
    void Write(uint32_t value) { WriteLittleEndian(value); }
    void Flush() { m_Stream.Flush(); }

    // Up to `count` bytes written in place: `fill` gets room for them and
    // returns the end of what it wrote.
    template <class Fill>
    void WriteInPlace(size_t count, Fill&& fill) {
        uint8_t* const start = m_Stream.ReserveWrite(count);
        uint8_t* const end = fill(start);
        m_Stream.CommitWrite(static_cast<size_t>(end - start));
    }

private:
    template <class T>
    void WriteLittleEndian(T value) {
        uint8_t* const bytes = m_Stream.ReserveWrite(sizeof(T));
        for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        m_Stream.CommitWrite(sizeof(T));
    }

    Stream& m_Stream;
};

}  // namespace Engine::IO
