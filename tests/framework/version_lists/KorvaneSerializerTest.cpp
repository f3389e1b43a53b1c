/*
 * Runs the version list serializers over a byte-counting stream and over memory streams, and
 * checks the three kind letters, the version byte after them, the callback that gets picked and
 * whether the stream ends up closed. Callbacks are registered per format version, on the
 * serializer under test or on a separate writer, so a file can be made in a version that the
 * serializer under test cannot read. The last test carries one set of four serializers from one
 * resource mode to the next, so its checks depend on the order of the registration calls.
 */
#include <gtest/gtest.h>

#include "framework/version_lists/BuiltinVersionListSerializer.h"
#include "framework/version_lists/ResourceMode.h"
#include "framework/version_lists/VersionListSerializers.h"
#include "tests/framework/version_lists/TestSupport.h"

using namespace Korvane::Resource;
using namespace Engine::IO;
using namespace VersionListsTest;
using Builtin = BuiltinVersionListSerializer;

namespace {

// A stream without a window, so every byte read is seen and counted.
class CountingStream final : public Stream {
public:
    // Without an argument this is an empty target for writing; with bytes it is a file to be read
    // from position 0.
    explicit CountingStream(Bytes bytes = {}) : m_Bytes(std::move(bytes)) {}
    bool CanRead() const override { return !m_Closed; }
    bool CanWrite() const override { return !m_Closed; }
    int64_t Length() override { return static_cast<int64_t>(m_Bytes.size()); }
    int64_t Position() override { return static_cast<int64_t>(m_Position); }
    // The position is not compared with the length. A read beyond the end returns 0 bytes, and a
    // write there first fills the gap with zeros.
    void Position(int64_t position) override { m_Position = static_cast<size_t>(position); }
    void Close() override { m_Closed = true; }
    bool IsClosed() const override { return m_Closed; }

    const Bytes& Data() const { return m_Bytes; }
    size_t BytesRead() const { return m_BytesRead; }

protected:
    // Returns fewer bytes than asked for when the data runs out, so a short file shows up as a
    // short count and the caller has to notice it.
    size_t ReadSlow(uint8_t* buffer, size_t count) override {
        if (m_Closed) throw IOException("closed");
        size_t n = 0;
        while (n < count && m_Position < m_Bytes.size()) buffer[n++] = m_Bytes[m_Position++];
        // Counts the bytes delivered, not the bytes requested: asking for 3 with 2 left adds 2.
        m_BytesRead += n;
        return n;
    }
    void WriteSlow(const uint8_t* bytes, size_t count) override {
        if (m_Closed) throw IOException("closed");
        // Grows the buffer only when the write passes its end, otherwise existing bytes are
        // overwritten. With 4 bytes held, position 3 and count 2, the size becomes 5.
        if (m_Bytes.size() < m_Position + count) m_Bytes.resize(m_Position + count);
        std::copy(bytes, bytes + count, m_Bytes.begin() + static_cast<ptrdiff_t>(m_Position));
        m_Position += count;
    }

private:
    Bytes m_Bytes;
    size_t m_Position = 0;
    size_t m_BytesRead = 0;
    // Closing sets this flag and leaves the bytes alone, so a test can still look at Data() after
    // the serializer has closed the stream.
    bool m_Closed = false;
};

// A valid list even though its version is missing and its arrays are null. A default-constructed
// PackageVersionList is not valid, and Serialize answers false for it.
PackageVersionList EmptyPackageList() {
    return PackageVersionList(std::nullopt, 7, nullptr, nullptr, nullptr);
}

}  // namespace

TEST(KorvaneSerializer, HeadersOfTheFourKinds) {
    EXPECT_EQ((std::array<uint8_t, 3>{'K', 'V', 'P'}), PackageVersionListSerializer().GetHeader());
    EXPECT_EQ((std::array<uint8_t, 3>{'K', 'V', 'U'}), UpdatableVersionListSerializer().GetHeader());
    EXPECT_EQ((std::array<uint8_t, 3>{'K', 'V', 'R'}), ReadOnlyVersionListSerializer().GetHeader());
    EXPECT_EQ((std::array<uint8_t, 3>{'K', 'V', 'W'}), ReadWriteVersionListSerializer().GetHeader());
    PackageVersionListSerializer serializer;
    // Compares addresses, not contents: GetHeader has to return a reference to one lasting array,
    // not a new one per call.
    EXPECT_EQ(&serializer.GetHeader(), &serializer.GetHeader());
}

TEST(KorvaneSerializer, RefusesMissingCallbacks) {
    PackageVersionListSerializer serializer;
    // An empty callback is refused at registration, so the mistake does not wait until a file of
    // that version turns up.
    EXPECT_EQ("Serialize callback is invalid.",
              KorvaneMessage([&] { serializer.RegisterSerializeCallback(0, {}); }));
    EXPECT_EQ("Deserialize callback is invalid.",
              KorvaneMessage([&] { serializer.RegisterDeserializeCallback(0, {}); }));
    EXPECT_EQ("Try get value callback is invalid.",
              KorvaneMessage([&] { serializer.RegisterTryGetValueCallback(0, {}); }));

    // With no writer at all, Serialize throws before it touches the stream. That differs from
    // asking for an unregistered version, where four bytes are written and the stream is closed.
    CountingStream stream;
    EXPECT_EQ("No serialize callback registered.",
              KorvaneMessage([&] { serializer.Serialize(stream, EmptyPackageList()); }));
    EXPECT_FALSE(stream.IsClosed());  // untouched
    EXPECT_TRUE(stream.Data().empty());
}

TEST(KorvaneSerializer, WritesWithTheLatestWriterVersion) {
    PackageVersionListSerializer serializer;
    // While version 0 is the only writer, a call without a version puts 0 in byte 3, right after
    // the kind letters.
    serializer.RegisterSerializeCallback(0, Builtin::SerializePackageVersionListCallback_V0);
    {
        CountingStream stream;
        EXPECT_TRUE(serializer.Serialize(stream, EmptyPackageList()));
        EXPECT_EQ(0, stream.Data().at(3));
    }
    serializer.RegisterSerializeCallback(1, Builtin::SerializePackageVersionListCallback_V1);
    // The default is the highest version registered, not the most recent one, so the file below
    // still carries 1.
    serializer.RegisterSerializeCallback(0, Builtin::SerializePackageVersionListCallback_V0);  // never lowers
    CountingStream stream;
    EXPECT_TRUE(serializer.Serialize(stream, EmptyPackageList()));
    EXPECT_EQ((Bytes{'K', 'V', 'P', 1}), Bytes(stream.Data().begin(), stream.Data().begin() + 4));
    EXPECT_TRUE(stream.IsClosed());

    // The version byte is written before its callback is looked up. A failed call therefore leaves
    // the letters and the 3 behind, and output in the stream is no sign of success.
    CountingStream missing;
    EXPECT_EQ("Serialize callback '3' is not exist.",
              KorvaneMessage([&] { serializer.Serialize(missing, EmptyPackageList(), 3); }));
    EXPECT_EQ((Bytes{'K', 'V', 'P', 3}), missing.Data());
    EXPECT_TRUE(missing.IsClosed());

    // An invalid list is reported by a false result, not by an exception. The header is already
    // out by then, and the stream is closed as after a success.
    CountingStream refused;
    EXPECT_FALSE(serializer.Serialize(refused, PackageVersionList()));
    EXPECT_EQ((Bytes{'K', 'V', 'P', 1}), refused.Data());
    EXPECT_TRUE(refused.IsClosed());
}

TEST(KorvaneSerializer, ChecksHeaderAndVersionBeforeTheBody) {
    PackageVersionListSerializer serializer;
    serializer.RegisterDeserializeCallback(0, Builtin::DeserializePackageVersionListCallback_V0);
    serializer.RegisterDeserializeCallback(1, Builtin::DeserializePackageVersionListCallback_V1);
    // bytesRead fixes how far each file may be read: a wrong first letter stops after 1 byte, a
    // wrong third letter after 3, an unknown version after 4. The two body bytes stay unread in
    // each case.
    const struct {
        Bytes file;
        std::string message;
        size_t bytesRead;
    } cases[] = {
        {{'K', 'V', 'P', 2, 0, 0}, "Deserialize callback '2' is not exist.", 4},
        {{'K', 'V', 'U', 1, 0, 0}, "Header is invalid.", 3},
        {{'X', 'V', 'P', 1, 0, 0}, "Header is invalid.", 1},
    };
    for (const auto& c : cases) {
        CountingStream stream(c.file);
        EXPECT_EQ(c.message, KorvaneMessage([&] { serializer.Deserialize(stream); }));
        EXPECT_EQ(c.bytesRead, stream.BytesRead());
        EXPECT_TRUE(stream.IsClosed());
    }
    // Both letters match and then the data ends, which gives an EndOfStreamException instead of
    // the message about the header. The stream still has to be closed.
    CountingStream shortFile({'K', 'V'});
    EXPECT_THROW(serializer.Deserialize(shortFile), EndOfStreamException);
    EXPECT_TRUE(shortFile.IsClosed());
}

TEST(KorvaneSerializer, SingleValueReadAnswersFalseForOtherFiles) {
    UpdatableVersionListSerializer serializer;
    serializer.RegisterTryGetValueCallback(1, Builtin::TryGetValueUpdatableVersionListCallback_V1);
    // Holds a value beforehand, so that the check below can tell a lookup that clears it from one
    // that leaves it alone.
    std::any value = 5;
    CountingStream other({'K', 'V', 'R', 1, 0, 0, 0, 0, 0});
    EXPECT_FALSE(serializer.TryGetValue(other, "InternalResourceVersion", value));
    EXPECT_FALSE(value.has_value());
    EXPECT_TRUE(other.IsClosed());
    // The letters are right, but only a reader for version 1 is registered and this file says 0.
    // That also gives false, where Deserialize throws for an unregistered version.
    CountingStream noReader({'K', 'V', 'U', 0, 1, 2, 3, 4, 0, 9, 0, 0, 0});
    EXPECT_FALSE(serializer.TryGetValue(noReader, "InternalResourceVersion", value));
    EXPECT_TRUE(noReader.IsClosed());
}

TEST(KorvaneSerializer, RegistersByResourceMode) {
    PackageVersionListSerializer package;
    UpdatableVersionListSerializer updatable;
    ReadOnlyVersionListSerializer readOnly;
    ReadWriteVersionListSerializer readWrite;
    // Registering through this set has to show up on the four objects themselves, so it refers to
    // them and they must outlive it.
    const VersionListSerializers all{package, updatable, readOnly, readWrite};
    // Unspecified leaves package without a reader for either version, which the loop below shows
    // by the message for 0 and for 1.
    RegisterVersionListCallbacks(ResourceMode::Unspecified, all);
    const PackageVersionList packageList("1", 2, nullptr, nullptr, nullptr);
    const LocalVersionList localList(nullptr);

    // Writes each kind's file in a given version with a serializer of our own.
    const auto file = [](auto& writerSerializer, const auto& list, uint8_t version) {
        MemoryStream stream;
        writerSerializer.Serialize(stream, list, version);
        // Serialize has closed the stream by now; ToArray still returns what was written.
        return stream.ToArray();
    };
    // Package files need a writer of their own, because package itself has no serialize callback
    // in the modes where this test asks it to write.
    PackageVersionListSerializer packageWriter;
    packageWriter.RegisterSerializeCallback(0, Builtin::SerializePackageVersionListCallback_V0);
    packageWriter.RegisterSerializeCallback(1, Builtin::SerializePackageVersionListCallback_V1);
    for (const uint8_t version : {uint8_t{0}, uint8_t{1}}) {
        MemoryStream stream(file(packageWriter, packageList, version));
        EXPECT_EQ("Deserialize callback '" + std::to_string(version) + "' is not exist.",
                  KorvaneMessage([&] { package.Deserialize(stream); }));
    }

    // Package mode gives package readers for both format versions, while readWrite still cannot
    // write.
    RegisterVersionListCallbacks(ResourceMode::Package, all);
    for (const uint8_t version : {uint8_t{0}, uint8_t{1}}) {
        MemoryStream stream(file(packageWriter, packageList, version));
        EXPECT_EQ(packageList, package.Deserialize(stream));
    }
    // Serialize throws here before it uses the stream, so the same one can serve again for the
    // package check further down.
    MemoryStream refused;
    EXPECT_EQ("No serialize callback registered.",
              KorvaneMessage([&] { readWrite.Serialize(refused, localList); }));

    // After Updatable mode readWrite can both write and read its own file, and it writes version 1
    // when none is named.
    RegisterVersionListCallbacks(ResourceMode::Updatable, all);
    MemoryStream written;
    EXPECT_TRUE(readWrite.Serialize(written, localList));
    const Bytes bytes = written.ToArray();
    EXPECT_EQ((Bytes{'K', 'V', 'W', 1}), Bytes(bytes.begin(), bytes.begin() + 4));
    MemoryStream readBack(bytes);
    EXPECT_EQ(localList, readWrite.Deserialize(readBack));
    EXPECT_EQ("No serialize callback registered.",
              KorvaneMessage([&] { package.Serialize(refused, packageList); }));

    // Files in version 0 show that Updatable mode also registers readers for the older format, for
    // whole lists and for single values.
    ReadOnlyVersionListSerializer readOnlyWriter;
    readOnlyWriter.RegisterSerializeCallback(0, Builtin::SerializeLocalVersionListCallback_V0);
    UpdatableVersionListSerializer updatableWriter;
    updatableWriter.RegisterSerializeCallback(0, Builtin::SerializeUpdatableVersionListCallback_V0);
    // 300 does not fit in one byte: a reader that kept just the low byte would return 44.
    const UpdatableVersionList updatableList("1", 300, nullptr, nullptr, nullptr);
    MemoryStream readOnlyFile(file(readOnlyWriter, localList, 0));
    EXPECT_EQ(localList, readOnly.Deserialize(readOnlyFile));
    MemoryStream updatableFile(file(updatableWriter, updatableList, 0));
    std::any value;
    EXPECT_TRUE(updatable.TryGetValue(updatableFile, "InternalResourceVersion", value));
    // any_cast wants the exact type, so this also fixes that the value is stored as an int32_t;
    // another integer type would throw.
    EXPECT_EQ(300, std::any_cast<int32_t>(value));
}
