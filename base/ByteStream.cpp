/*
 * Implements the byte streams over memory and files, the replacement of a whole file, and the
 * binary reader and writer on top. Stream copies within an open window, a pair of pointers into
 * the derived stream's buffer, and calls ReadSlow, WriteSlow or ReserveSlow when the window does
 * not suffice. While a window is open its pointer is the true position, so the derived streams
 * fold it back into their own fields before they seek, switch direction or close. FileStream keeps
 * written bytes in its buffer until a flush, which makes Close() the point where late write errors
 * appear.
 */
#include "base/ByteStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace Engine::IO {

// ---- Stream ----------------------------------------------------------------

size_t Stream::Read(std::span<uint8_t> buffer) {
    // With no window open both pointers are null and the difference is 0.
    const size_t inWindow = std::min(buffer.size(), static_cast<size_t>(m_ReadEnd - m_ReadNext));
    if (inWindow > 0) {
        std::memcpy(buffer.data(), m_ReadNext, inWindow);
        m_ReadNext += inWindow;
    }
    size_t done = inWindow;
    // ReadSlow may deliver less than asked, so only a result of 0 means the end. A return value
    // below the buffer's size therefore tells the caller that the stream ended.
    while (done < buffer.size()) {
        const size_t got = ReadSlow(buffer.data() + done, buffer.size() - done);
        if (got == 0) break;
        done += got;
    }
    return done;
}

void Stream::Write(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    // A write goes whole into the window or whole to WriteSlow; it is not split between them.
    if (static_cast<size_t>(m_WriteEnd - m_WriteNext) >= bytes.size()) {
        std::memcpy(m_WriteNext, bytes.data(), bytes.size());
        m_WriteNext += bytes.size();
        return;
    }
    WriteSlow(bytes.data(), bytes.size());
}

int Stream::ReadByteSlow() {
    uint8_t value = 0;
    // Bytes come back as 0 to 255, which keeps -1 free for the end of the stream.
    return ReadSlow(&value, 1) == 1 ? value : -1;
}

// Fallback for room that no window can offer: the caller fills m_Stage, and CommitStaged sends it
// on. The stage only grows, so later reservations reuse it.
uint8_t* Stream::ReserveSlow(size_t count) {
    if (m_Stage.size() < count) m_Stage.resize(count);
    m_Staged = true;
    return m_Stage.data();
}

void Stream::CommitStaged(size_t count) {
    // Cleared before the write, so a write that throws does not leave the stream marked as staged.
    m_Staged = false;
    if (count > 0) WriteSlow(m_Stage.data(), count);
}

// ---- MemoryStream ----------------------------------------------------------

MemoryStream::MemoryStream() = default;

// The blocks come from malloc and realloc, so delete would be the wrong way to release them.
void OwnedBytes::Free::operator()(uint8_t* bytes) const noexcept {
    std::free(bytes);
}

// Copies into a malloc block instead of keeping the vector, because Grow extends the block with
// realloc and TakeBytes hands it out with a free() deleter.
MemoryStream::MemoryStream(std::vector<uint8_t> bytes) {
    if (bytes.empty()) return;
    m_Owned.reset(static_cast<uint8_t*>(std::malloc(bytes.size())));
    if (!m_Owned) throw std::bad_alloc();
    std::memcpy(m_Owned.get(), bytes.data(), bytes.size());
    m_Capacity = m_Length = bytes.size();
    m_Data = m_Owned.get();
}

// Borrows the bytes: they must outlive the stream, and OpenWriteWindow refuses writes to them.
MemoryStream::MemoryStream(std::span<const uint8_t> view)
    : m_Data(view.data()), m_Length(view.size()), m_ReadOnly(true) {}

// Folds the open window into the position and length and closes it.
void MemoryStream::Sync() {
    if (m_ReadNext) m_Position = static_cast<size_t>(m_ReadNext - m_Data);
    if (m_WriteNext) {
        m_Position = static_cast<size_t>(m_WriteNext - m_Owned.get());
        // Overwriting inside the data must not shorten it: with length 10, a window that ends at 4
        // keeps 10, one that ends at 12 makes it 12.
        m_Length = std::max(m_Length, m_Position);
    }
    m_ReadNext = m_ReadEnd = nullptr;
    m_WriteNext = m_WriteEnd = nullptr;
}

void MemoryStream::CheckOpen() const {
    if (m_Closed) throw IOException("Cannot access a closed stream.");
}

// Both leave the window open: readers ask for them between reads.
int64_t MemoryStream::Length() {
    CheckOpen();
    // Bytes written through the window are not yet in m_Length, so the window's pointer is taken
    // into account.
    if (m_WriteNext)
        return static_cast<int64_t>(std::max(m_Length, static_cast<size_t>(m_WriteNext - m_Owned.get())));
    return static_cast<int64_t>(m_Length);
}

int64_t MemoryStream::Position() {
    CheckOpen();
    if (m_ReadNext) return m_ReadNext - m_Data;
    if (m_WriteNext) return m_WriteNext - m_Owned.get();
    return static_cast<int64_t>(m_Position);
}

void MemoryStream::Position(int64_t position) {
    CheckOpen();
    if (position < 0) throw IOException("Position is invalid.");
    // Without this, bytes written through the window would be missing from the length and the next
    // read would go on at the old place. A position past the end is accepted: reads there return
    // 0, and a write fills the gap.
    Sync();
    m_Position = static_cast<size_t>(position);
}

void MemoryStream::Close() {
    Sync();
    m_Closed = true;
}

// Does not check for a closed stream, so the contents can still be copied after Close(); after
// TakeBytes() the result is empty.
std::vector<uint8_t> MemoryStream::ToArray() {
    Sync();
    return std::vector<uint8_t>(m_Data, m_Data + m_Length);
}

// Ends the stream and gives its block to the caller without a copy where the stream owns one.
OwnedBytes MemoryStream::TakeBytes() {
    Sync();
    m_Closed = true;
    const size_t length = std::exchange(m_Length, 0);
    // Room made for writes that did not come is given back.
    if (m_Owned && !m_ReadOnly && length >= 4096 && m_Capacity - length > length / 8) {
        // Trims only when the spare room exceeds an eighth: 8000 bytes in a block of 16000 are
        // trimmed, in one of 8500 they stay. If realloc fails, the old block is still valid and is
        // handed out untrimmed.
        if (auto* trimmed = static_cast<uint8_t*>(std::realloc(m_Owned.get(), length))) {
            // realloc has already disposed of the old pointer, so it is released, not freed again.
            static_cast<void>(m_Owned.release());
            m_Owned.reset(trimmed);
        }
    }
    m_Position = m_Capacity = 0;
    // A view does not own its bytes, so the caller gets a copy. Without an owned block the length
    // is 0 and the result is empty.
    if (m_ReadOnly || !m_Owned) {
        std::unique_ptr<uint8_t, OwnedBytes::Free> copy;
        if (length > 0) {
            copy.reset(static_cast<uint8_t*>(std::malloc(length)));
            if (!copy) throw std::bad_alloc();
            std::memcpy(copy.get(), m_Data, length);
        }
        m_Data = nullptr;
        return OwnedBytes(std::move(copy), length);
    }
    m_Data = nullptr;
    return OwnedBytes(std::move(m_Owned), length);
}

size_t MemoryStream::ReadSlow(uint8_t* buffer, size_t count) {
    CheckOpen();
    Sync();
    if (m_Position >= m_Length) return 0;
    const size_t n = std::min(count, m_Length - m_Position);
    std::memcpy(buffer, m_Data + m_Position, n);
    m_Position += n;
    // Opens the rest of the data as the read window, so the following reads are plain copies in
    // Stream::Read.
    if (m_Position < m_Length) {
        m_ReadNext = m_Data + m_Position;
        m_ReadEnd = m_Data + m_Length;
    }
    return n;
}

uint8_t* MemoryStream::OpenWriteWindow(size_t count) {
    CheckOpen();
    if (m_ReadOnly) throw IOException("Stream does not support writing.");
    Sync();
    const size_t end = m_Position + count;
    // At least doubles, which keeps the copying low over many small writes: the first 10 bytes
    // allocate 256, and 10 more at position 256 need 266 and get 512.
    if (end > m_Capacity) Grow(std::max({end, m_Capacity * 2, size_t{256}}));
    // Fetched after Grow, which may have moved the block.
    uint8_t* data = m_Owned.get();
    m_Data = data;
    // A write past the end leaves a zero-filled gap.
    if (m_Position > m_Length) {
        std::memset(data + m_Length, 0, m_Position - m_Length);
        m_Length = m_Position;
    }
    m_WriteNext = data + m_Position;
    m_WriteEnd = data + m_Capacity;
    return m_WriteNext;
}

// The window must be closed: the array may move.
void MemoryStream::Grow(size_t capacity) {
    // With no block yet, realloc acts as malloc. On failure the old block stays owned and intact.
    auto* grown = static_cast<uint8_t*>(std::realloc(m_Owned.get(), capacity));
    if (!grown) throw std::bad_alloc();
    static_cast<void>(m_Owned.release());  // realloc moved the bytes
    m_Owned.reset(grown);
    m_Data = grown;
    m_Capacity = capacity;
}

void MemoryStream::ExpectWrites(size_t count) {
    if (m_Closed || m_ReadOnly) return;
    const auto position = static_cast<size_t>(Position());
    // Written as a subtraction, after the check that it cannot wrap, because position + count
    // could overflow.
    if (count <= m_Capacity && position <= m_Capacity - count) return;
    if (count > std::numeric_limits<size_t>::max() / 2 - position) return;  // not a size to make room for
    Sync();  // the next write opens the window again, in the grown array
    // Takes exactly the expected size, without the doubling of OpenWriteWindow.
    auto* grown = static_cast<uint8_t*>(std::realloc(m_Owned.get(), position + count));
    if (!grown) return;  // only a hint: the writes grow the array themselves
    static_cast<void>(m_Owned.release());
    m_Owned.reset(grown);
    m_Data = grown;
    m_Capacity = position + count;
}

void MemoryStream::WriteSlow(const uint8_t* bytes, size_t count) {
    std::memcpy(OpenWriteWindow(count), bytes, count);
    m_WriteNext += count;
}

// A memory stream can open a window of the requested size itself, so it does not need the stage.
uint8_t* MemoryStream::ReserveSlow(size_t count) {
    return OpenWriteWindow(count);
}

// ---- FileStream ------------------------------------------------------------

namespace {
constexpr size_t FileBufferSize = 64 * 1024;
}

// Create empties an existing file at once. The mode 0644 applies only to a newly created file and
// is narrowed by the umask.
FileStream::FileStream(const std::filesystem::path& path, FileMode mode) : m_Path(path), m_Mode(mode) {
    const int flags = mode == FileMode::Open ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
    m_Fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (m_Fd < 0) Fail(mode == FileMode::Open ? "Cannot open file" : "Cannot create file");
    m_Buffer.resize(FileBufferSize);
}

// Takes over an open descriptor, which Close() or the destructor closes; the path serves the error
// messages.
FileStream::FileStream(int fd, std::filesystem::path path, FileMode mode)
    : m_Fd(fd), m_Path(std::move(path)), m_Mode(mode) {
    m_Buffer.resize(FileBufferSize);
}

FileStream::~FileStream() {
    try {
        Close();
    } catch (...) {
        // A failure that matters was reported by an explicit Close().
    }
}

// Reads errno, so it has to be called directly after the failed system call.
void FileStream::Fail(const char* what) const {
    throw IOException(std::string(what) + " '" + m_Path.string() + "': " + std::strerror(errno));
}

void FileStream::CheckOpen() const {
    if (m_Fd < 0) throw IOException("Cannot access a closed stream.");
}

// m_BufferStart is the file offset of the buffer's first byte while a window is open, and the
// stream position otherwise. With 65536 bytes buffered from offset 0 and 10 of them consumed, it
// becomes 10, and the next read fetches from there.
void FileStream::DropReadWindow() {
    if (m_ReadNext) m_BufferStart += m_ReadNext - m_Buffer.data();
    m_ReadNext = m_ReadEnd = nullptr;
}

void FileStream::FlushWrites() {
    if (!m_WriteNext) return;
    const size_t count = static_cast<size_t>(m_WriteNext - m_Buffer.data());
    // Closed before the writing, so that after a failure Close() does not try the same bytes
    // again.
    m_WriteNext = m_WriteEnd = nullptr;
    size_t done = 0;
    while (done < count) {
        // The offset is passed explicitly, here and in pread; the descriptor's own file position
        // is not used.
        const ssize_t n =
            ::pwrite(m_Fd, m_Buffer.data() + done, count - done, m_BufferStart + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("Cannot write file");
        }
        done += static_cast<size_t>(n);
    }
    m_BufferStart += static_cast<int64_t>(count);
}

int64_t FileStream::Length() {
    CheckOpen();
    // fstat() sees only bytes that reached the file, not those still in the buffer.
    FlushWrites();
    struct stat info {};
    if (::fstat(m_Fd, &info) != 0) Fail("Cannot read the length of file");
    return static_cast<int64_t>(info.st_size);
}

int64_t FileStream::Position() {
    CheckOpen();
    if (m_ReadNext) return m_BufferStart + (m_ReadNext - m_Buffer.data());
    if (m_WriteNext) return m_BufferStart + (m_WriteNext - m_Buffer.data());
    return m_BufferStart;
}

void FileStream::Position(int64_t position) {
    CheckOpen();
    if (position < 0) throw IOException("Position is invalid.");
    FlushWrites();
    // The new position replaces the old one, so the consumed part of the window need not be added
    // first. Seeking makes no system call; the next read or write uses the offset.
    m_ReadNext = m_ReadEnd = nullptr;
    m_BufferStart = position;
}

void FileStream::Flush() {
    CheckOpen();
    FlushWrites();
}

void FileStream::Close() {
    if (m_Fd < 0) return;
    std::exception_ptr flushError;
    try {
        FlushWrites();
    } catch (...) {
        // Held back so that the descriptor is closed even when the flush fails.
        flushError = std::current_exception();
    }
    const int fd = m_Fd;
    // Marked closed before anything can throw; a second Close(), as from the destructor, then
    // returns at once.
    m_Fd = -1;
    m_ReadNext = m_ReadEnd = nullptr;
    m_WriteNext = m_WriteEnd = nullptr;
    const bool closed = ::close(fd) == 0;
    if (flushError) std::rethrow_exception(flushError);
    // A failed close can mean lost data only for a file being written. The flush error, being the
    // earlier one, takes precedence.
    if (!closed && m_Mode == FileMode::Create) Fail("Cannot close file");
}

size_t FileStream::ReadSlow(uint8_t* buffer, size_t count) {
    CheckOpen();
    if (m_Mode != FileMode::Open) throw IOException("Stream does not support reading.");
    DropReadWindow();
    // Requests of 64 KiB or more go straight into the caller's memory and save a copy.
    const bool direct = count >= m_Buffer.size();
    uint8_t* target = direct ? buffer : m_Buffer.data();
    const size_t want = direct ? count : m_Buffer.size();
    ssize_t got;
    do {
        got = ::pread(m_Fd, target, want, m_BufferStart);
    } while (got < 0 && errno == EINTR);
    if (got < 0) Fail("Cannot read file");
    if (direct) {
        m_BufferStart += got;
        return static_cast<size_t>(got);
    }
    // If 4 bytes are asked for and the file has 100 left, 4 are copied and the window keeps 96. At
    // the end of the file `got` is 0, and so is the result.
    const size_t n = std::min(count, static_cast<size_t>(got));
    std::memcpy(buffer, m_Buffer.data(), n);
    m_ReadNext = m_Buffer.data() + n;
    m_ReadEnd = m_Buffer.data() + got;
    return n;
}

void FileStream::WriteSlow(const uint8_t* bytes, size_t count) {
    CheckOpen();
    if (m_Mode != FileMode::Create) throw IOException("Stream does not support writing.");
    // Earlier bytes must go out first: m_BufferStart then stands where the new ones belong and the
    // buffer is free.
    FlushWrites();
    if (count >= m_Buffer.size()) {
        size_t done = 0;
        while (done < count) {
            const ssize_t n =
                ::pwrite(m_Fd, bytes + done, count - done, m_BufferStart + static_cast<off_t>(done));
            if (n < 0) {
                if (errno == EINTR) continue;
                Fail("Cannot write file");
            }
            done += static_cast<size_t>(n);
        }
        m_BufferStart += static_cast<int64_t>(count);
        return;
    }
    // Smaller writes stay in the buffer until a flush, so an error on disk shows up later than the
    // call that wrote them.
    std::memcpy(m_Buffer.data(), bytes, count);
    m_WriteNext = m_Buffer.data() + count;
    m_WriteEnd = m_Buffer.data() + m_Buffer.size();
}

uint8_t* FileStream::ReserveSlow(size_t count) {
    CheckOpen();
    if (m_Mode != FileMode::Create) throw IOException("Stream does not support writing.");
    FlushWrites();
    // Room larger than the buffer is staged and written through.
    if (count > m_Buffer.size()) return Stream::ReserveSlow(count);
    // The window opens empty at the current position; it counts as written only as far as
    // m_WriteNext is moved.
    m_WriteNext = m_Buffer.data();
    m_WriteEnd = m_Buffer.data() + m_Buffer.size();
    return m_WriteNext;
}

// ---- Replacing a file ------------------------------------------------------

namespace {

// The path a chain of symbolic links ends at, so that the file it names is
// replaced and the links stay.
std::filesystem::path FollowLinks(std::filesystem::path path) {
    // The limit ends a cycle of links, which would otherwise be followed forever.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return path;
        const std::filesystem::path link = std::filesystem::read_symlink(path, error);
        if (error) return path;
        // A relative link counts from the folder that holds it: /a/cur pointing to v1/list leads
        // to /a/v1/list.
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    throw IOException("Cannot replace file '" + path.string() + "': " + std::strerror(ELOOP));
}

}  // namespace

// Writes a temporary file in the target's folder and renames it over the target, so readers see
// the old contents or the new, not a half-written file. When `write` returns false or something
// throws, the target stays untouched and the temporary file is removed.
bool WriteFileReplacing(const std::filesystem::path& link, const std::function<bool(Stream&)>& write) {
    const std::filesystem::path target = FollowLinks(link);
    // A replaced file keeps its permissions; a new one is readable by all.
    struct stat existing {};
    const mode_t mode =
        ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) ? existing.st_mode & 07777 : 0644;
    // The same folder means the same file system in the ordinary case, which rename() requires.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // Replaces the X's in `pattern` itself, which then holds the real name. The file is created
    // readable by its owner only, hence the fchmod() below.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        throw IOException("Cannot create a temporary file in '" + folder.string() +
                          "': " + std::strerror(errno));
    }
    const std::filesystem::path temporary = pattern;
    ::fchmod(fd, mode);
    bool written = false;
    try {
        FileStream stream(fd, temporary, FileMode::Create);
        written = write(stream);
        // Pushes the buffered bytes out and reports a failure here; the destructor would swallow
        // it and an incomplete file could be renamed.
        stream.Close();
        if (written) {
            // The data reaches the disk before the name points at it.
            const int sync = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
            // The stream has closed its own descriptor, so a second one is opened; fsync() covers
            // the file's data whichever descriptor wrote it.
            const bool synced = sync >= 0 && ::fsync(sync) == 0;
            if (sync >= 0) ::close(sync);
            if (!synced)
                throw IOException("Cannot write file '" + temporary.string() + "': " + std::strerror(errno));
            if (::rename(temporary.c_str(), target.c_str()) != 0) {
                throw IOException("Cannot replace file '" + target.string() + "': " + std::strerror(errno));
            }
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    if (!written) ::unlink(temporary.c_str());
    return written;
}

// ---- BinaryReader and BinaryWriter -----------------------------------------

void BinaryReader::Close() noexcept {
    try {
        m_Stream.Close();
    } catch (...) {
        // Nothing a reader could lose.
    }
}

void BinaryReader::ReadBytes(std::span<uint8_t> buffer) {
    // Fills the buffer completely or throws; the number reads below rely on that and do not check
    // a count.
    if (m_Stream.Read(buffer) != buffer.size()) throw EndOfStreamException();
}

uint16_t BinaryReader::ReadUInt16() {
    uint8_t b[2];
    ReadBytes(b);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t BinaryReader::ReadUInt32() {
    uint8_t b[4];
    ReadBytes(b);
    // Each byte is widened to unsigned before its shift: as an int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

int32_t BinaryReader::ReadInt32() {
    return static_cast<int32_t>(ReadUInt32());
}

int64_t BinaryReader::RemainingBytes() {
    // A position may lie past the end: 12 in a stream of 10 bytes gives 0, not -2.
    return std::max<int64_t>(0, m_Stream.Length() - m_Stream.Position());
}

// Closes the stream but drops its errors, so a writer whose output matters must call Close()
// itself.
BinaryWriter::~BinaryWriter() {
    try {
        m_Stream.Close();
    } catch (...) {
        // Only reached while another failure propagates, or after Close().
    }
}

void BinaryWriter::Close() {
    m_Stream.Close();
}

}  // namespace Engine::IO
