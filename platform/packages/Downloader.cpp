/*
 * Fetches the missing files of a package manifest into the local cache, several at once, with
 * resume, retry, pause and cancel. MakeDownloader builds a Job, which works on background threads,
 * and a DownloaderImpl, which holds what the caller sees. An entry goes from the pending queue
 * through Prepare, a transfer, FinishFile and Commit; failures re-enter by Retry or Requeue, or
 * end everything in FailAll. The Job's changing state is shared under one mutex, and results reach
 * the caller as tasks posted to its queue. Once the last entry is committed, Complete clears
 * unreferenced files and posts the end.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/packages/PackageInternals.h"

namespace Packages::Detail {
namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string name;
    uint64_t size = 0;
    std::string hash;
    std::string mainUrl;
    std::string fallbackUrl;
    // Index into the manifest's Files, not into the job's entries. With files A cached, B and C
    // missing, entries 0 and 1 carry 1 and 2 here.
    size_t fileIndex = 0;
};

// SHA-256 of the first `size` bytes of a file; empty when it cannot be read.
std::string HashOf(int fd, uint64_t size) {
    // One 1 MiB buffer per thread, reused between files. A file of 2.5 MiB is hashed in at least
    // three reads, the last asking for only the 0.5 MiB left.
    thread_local std::vector<char> buffer(1 << 20);
    Format::Sha256 hash;
    for (uint64_t at = 0; at < size;) {
        // Reads at explicit positions, so the descriptor's own file offset is neither used nor
        // moved.
        const ssize_t n =
            ::pread(fd, buffer.data(), std::min<uint64_t>(buffer.size(), size - at), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        // A file that ends early counts as unreadable too. The empty result can't equal a 64-digit
        // hash, so the caller takes its mismatch path.
        if (n <= 0) return {};
        hash.Update(buffer.data(), static_cast<size_t>(n));
        at += static_cast<uint64_t>(n);
    }
    return hash.FinishHex();
}

class DownloaderImpl;

// The background half of a downloader; its threads never touch the main
// thread's half except through posted tasks.
struct Job : std::enable_shared_from_this<Job> {
    std::shared_ptr<Services> services;
    std::string packageName;
    PackageFolders folders;
    std::shared_ptr<ActiveManifest> active;
    MainQueue queue;
    // Filled before the downloader is handed out and unchanged afterwards, which is why the
    // methods read it without the lock. The index i used throughout the job is a position in this
    // vector, as it is in states and inflight.
    std::vector<Entry> entries;
    int maxParallel = 1;
    int retries = 0;
    double window = 60;
    // Weak because the downloader owns the job; a strong pointer back would keep both alive
    // forever. Background work keeps the job alive by capturing a shared pointer to it.
    std::weak_ptr<DownloaderImpl> owner;

    // Progress of one entry across its attempts. The transfer's callbacks hold the job and the job
    // holds the transfer here, so clearing the pointer when an attempt ends also breaks that
    // ownership cycle.
    struct State {
        int attempts = 0;
        bool announced = false;
        std::shared_ptr<Transfer> transfer;
    };

    // Guards all the fields below it.
    std::mutex mutex;
    std::deque<size_t> pending;
    std::vector<State> states;
    int running = 0;  // entries being prepared, transferred or finished
    bool paused = false;
    bool stopped = false;  // failed, cancelled or complete
    int completed = 0;
    uint64_t completedBytes = 0;
    uint64_t totalBytes = 0;
    std::vector<uint64_t> inflight;  // bytes on disk of each unfinished entry
    uint64_t inflightTotal = 0;

    // Under the lock.
    void SetInflight(size_t i, uint64_t bytes) {
        // The total already contains the entry's old value, so taking that off first can't go
        // below zero. With a total of 300, moving an entry from 100 to 150 gives 350.
        inflightTotal = inflightTotal - inflight[i] + bytes;
        inflight[i] = bytes;
    }

    void Start() {
        std::unique_lock lock(mutex);
        Pump();
    }

    void Pause() {
        std::unique_lock lock(mutex);
        // Set under the same lock as the aborts, so an entry that is given back isn't started
        // again by the next Pump.
        paused = true;
        AbortAll();
    }

    void Resume() {
        std::unique_lock lock(mutex);
        if (!paused) return;
        paused = false;
        // Aborted transfers that haven't reported back yet still occupy their slots here. Their
        // entries are picked up by the Pump in OnTransferDone.
        Pump();
    }

    void Cancel() {
        std::unique_lock lock(mutex);
        stopped = true;
        AbortAll();
    }

    // Under the lock.
    void AbortAll() {
        for (auto& state : states)
            if (state.transfer) state.transfer->Abort();
        services->loop.Wake();
    }

    // Under the lock.
    void Pump() {
        // The slot is counted here, before the work is posted, so the limit holds even while IO
        // threads are still busy. Prepare takes the mutex itself and so must not be called
        // directly from this loop.
        while (!paused && !stopped && running < maxParallel && !pending.empty()) {
            const size_t i = pending.front();
            pending.pop_front();
            ++running;
            auto self = shared_from_this();
            services->io.Post([self, i] { self->Prepare(i); });
        }
    }

    // Under the lock: a slot given back without finishing its entry.
    void GiveBack(size_t i) {
        --running;
        states[i].transfer = nullptr;
        // Goes to the front, so a partly downloaded file is continued before new ones are begun.
        if (!stopped) pending.push_front(i);
    }

    // IO thread: opens the staging file (resuming it when it belongs to the
    // same manifest entry) and starts the transfer.
    void Prepare(size_t i) {
        // The slot taken in Pump, or kept by Retry, stays held throughout. Each way out must
        // release it or pass it on: GiveBack, FailAll, the release below for a complete file, or
        // OnTransferDone after the submit.
        const Entry& entry = entries[i];
        int attempts = 0;
        {
            std::unique_lock lock(mutex);
            if (stopped || paused) return GiveBack(i);
            attempts = states[i].attempts;
        }
        const fs::path part = folders.Staging() / StagingName(entry.name, entry.size);
        uint64_t offset = 0;
        struct stat info {};
        // For an entry of 1000 bytes, a 400-byte staging file resumes at offset 400, while one of
        // 1200 bytes leaves the offset at 0 and is truncated by the open.
        if (::stat(part.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<uint64_t>(info.st_size) <= entry.size)
            offset = static_cast<uint64_t>(info.st_size);
        const int fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (offset == 0 ? O_TRUNC : 0), 0644);
        if (fd < 0) return FailAll(i, ErrnoText("cannot open the staging file", part));
        auto transfer = std::make_shared<Transfer>();
        // Attempts alternate between the servers: 0, 2, 4 use the main URL and 1, 3, 5 the
        // fallback.
        transfer->url = attempts % 2 == 0 ? entry.mainUrl : entry.fallbackUrl;
        transfer->windowSeconds = window;
        transfer->fd = fd;
        transfer->offset = offset;
        transfer->expectedSize = entry.size;
        // The wait doubles from half a second up to ten: attempts 1 to 6 wait 0.5, 1, 2, 4, 8 and
        // 10 seconds, each multiplied by timeoutScale. The first attempt starts without one.
        if (attempts > 0)
            transfer->notBefore = MonotonicSeconds() + std::min(0.5 * std::pow(2.0, attempts - 1), 10.0) *
                                                           services->settings.timeoutScale;
        auto self = shared_from_this();
        transfer->done = [self, i](Transfer& t) { self->OnTransferDone(i, t); };
        transfer->progress = [self, i](Transfer& t) {
            std::unique_lock lock(self->mutex);
            // Bytes reported after a pause or cancel are ignored, so no progress is posted for a
            // transfer that is being aborted.
            if (self->stopped || self->paused) return;
            self->SetInflight(i, t.offset + t.received.load());
            self->Progress(std::nullopt);
        };
        {
            std::unique_lock lock(mutex);
            // Checked again because a pause or cancel since the first check couldn't abort this
            // transfer: it wasn't in states yet. Storing it under the same lock leaves no gap
            // between the check and the point where AbortAll can find it.
            if (stopped || paused) {
                ::close(fd);
                return GiveBack(i);
            }
            states[i].transfer = transfer;
            // Counts resumed bytes at once. After a restart from zero this lowers the reported
            // total.
            SetInflight(i, offset);
            // Retries and resumes come through here again, but the start of a file is announced
            // once.
            if (!states[i].announced) {
                states[i].announced = true;
                Announce(i);
            }
        }
        // Also taken by an entry of size 0. The transfer is never submitted, so its done callback
        // won't run and the slot has to be released here.
        if (offset == entry.size) {
            // Everything arrived before; only the check is left.
            transfer->ok = true;
            {
                std::unique_lock lock(mutex);
                --running;
                Pump();
            }
            return FinishFile(i);
        }
        services->loop.Submit(transfer);
    }

    // Transfer thread.
    void OnTransferDone(size_t i, Transfer& t) {
        // On success the descriptor stays open, because FinishFile still reads from it; the other
        // outcomes close it below.
        if (t.ok) {
            // The slot goes to the next file while this one is checked and
            // synced, so syncing never holds up the downloads.
            {
                std::unique_lock lock(mutex);
                --running;
                Pump();
            }
            return FinishFile(i);
        }
        if (t.fd >= 0) ::close(t.fd);
        t.fd = -1;
        // An abort comes from a pause, a cancel or another file's failure, so it doesn't count as
        // an attempt. Pump matters when Resume ran before this report arrived.
        if (t.aborted) {
            std::unique_lock lock(mutex);
            GiveBack(i);
            Pump();
            return;
        }
        // Without the staging file the next Prepare finds offset 0; otherwise it would resume from
        // the same bytes.
        if (t.restartFromZero)
            ::unlink((folders.Staging() / StagingName(entries[i].name, entries[i].size)).c_str());
        Retry(i, t.error);
    }

    // After a failed attempt: again from what arrived, or the final error.
    void Retry(size_t i, const std::string& error) {
        {
            std::unique_lock lock(mutex);
            states[i].transfer = nullptr;
            if (stopped) {
                // The download has already ended, so the slot is released and no second error is
                // posted.
                --running;
                return;
            }
            // The slot is kept and Prepare is posted directly, bypassing the queue. With retries
            // at 3 an entry gets four attempts in all; a failed check in Requeue draws on the same
            // count.
            if (++states[i].attempts <= retries) {
                auto self = shared_from_this();
                services->io.Post([self, i] { self->Prepare(i); });
                return;
            }
        }
        FailAll(i, error);
    }

    // After a failed check: queued again (it holds no slot), or the final error.
    void Requeue(size_t i, const std::string& error) {
        {
            std::unique_lock lock(mutex);
            states[i].transfer = nullptr;
            if (stopped) return;
            if (++states[i].attempts <= retries) {
                // Unlike Retry this must go through the queue, since the slot was released before
                // the check and may now belong to another entry.
                pending.push_front(i);
                Pump();
                return;
            }
        }
        FailAll(i, error, false);
    }

    // IO thread, without a slot: size and SHA-256, sync, rename into the cache.
    void FinishFile(size_t i) {
        const Entry& entry = entries[i];
        std::shared_ptr<Transfer> t;
        {
            std::unique_lock lock(mutex);
            // The local pointer keeps the transfer, with its descriptor and byte counts, alive
            // during the check without holding the lock.
            t = states[i].transfer;
        }
        if (!t) return;
        const fs::path part = folders.Staging() / StagingName(entry.name, entry.size);
        const uint64_t total = t->offset + t->received.load();
        // The staging file is kept on a short answer, so the next attempt continues after the
        // bytes that arrived. A hash mismatch below deletes it, because resuming would keep the
        // wrong bytes.
        if (total != entry.size) {
            ::close(t->fd);
            return Requeue(i, "answer is shorter than its manifest size (" + std::to_string(total) + " of " +
                                  std::to_string(entry.size) + " bytes)");
        }
        // Hashed here rather than as the bytes arrive: the transfer thread only
        // moves bytes, and the IO threads hash many files at once (from the
        // page cache, where the bytes just went).
        if (HashOf(t->fd, entry.size) != entry.hash) {
            ::close(t->fd);
            ::unlink(part.c_str());
            return Requeue(i, "the downloaded bytes do not match the manifest's SHA-256");
        }
        // From here Commit owns the descriptor and closes it, whether or not a sync comes first.
        if (!services->settings.syncFiles) return Commit(i, t->fd, {});
        auto self = shared_from_this();
        const int fd = t->fd;
        services->syncer.Sync(fd, [self, i, fd](const std::string& error) { self->Commit(i, fd, error); });
    }

    // A checked file, synced: renamed into the cache.
    void Commit(size_t i, int fd, const std::string& syncError) {
        const Entry& entry = entries[i];
        ::close(fd);
        const fs::path part = folders.Staging() / StagingName(entry.name, entry.size);
        // A failed sync or rename ends the download without another attempt, unlike a failed
        // transfer or check.
        if (!syncError.empty()) return FailAll(i, syncError + " (" + part.string() + ")", false);
        const fs::path cached = folders.Files() / entry.name;
        // The file appears under its cache name only after its hash matched and, if enabled, its
        // sync succeeded, so an interrupted download never leaves a partial file there.
        if (::rename(part.c_str(), cached.c_str()) != 0)
            return FailAll(i, ErrnoText("cannot move the download into the cache as", cached), false);
        bool all = false;
        {
            std::unique_lock lock(mutex);
            states[i].transfer = nullptr;
            ++completed;
            // Moves the entry from the in-flight sum to the completed one under a single lock, so
            // a progress post never counts it twice or misses it.
            completedBytes += entry.size;
            SetInflight(i, 0);
            // Each entry is committed once and counted under the lock, so exactly one call sees
            // the full count and posts Complete.
            all = completed == static_cast<int>(entries.size());
            Progress(entries[i].fileIndex);
            Pump();
        }
        if (all) {
            auto self = shared_from_this();
            services->io.Post([self] { self->Complete(); });
        }
    }

    // IO thread, after the last file.
    void Complete() {
        // Syncing the directory makes the renames themselves durable; the earlier syncs covered
        // only file contents. If the directory can't be opened, the step is skipped.
        if (services->settings.syncFiles) {
            const int dir = ::open(folders.Files().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
        }
        {
            std::unique_lock lock(mutex);
            // A cancelled download leaves the cache as it is, without the cleanup below.
            if (stopped) return;
        }
        // Drop what neither the new manifest nor the saved version's names.
        const auto& manifest = active->manifest->Data();
        std::vector<std::string> keepManifests{Format::ManifestFileName(manifest.PackageVersion)};
        std::vector<std::string> keepFiles, keepStaging;
        for (const auto& file : manifest.Files) {
            keepFiles.push_back(file.FileName);
            keepStaging.push_back(StagingName(file.FileName, file.FileSize));
        }
        const SavedState saved = ReadSavedState(folders, packageName, services->settings.publicKey);
        if (saved.hasManifest) {
            keepManifests.push_back(Format::ManifestFileName(saved.version));
            for (size_t f = 0; f < saved.fileNames.size(); ++f) {
                keepFiles.push_back(saved.fileNames[f]);
                keepStaging.push_back(StagingName(saved.fileNames[f], saved.fileSizes[f]));
            }
        }
        RemoveUnreferenced(folders, keepManifests, keepFiles, keepStaging);
        std::unique_lock lock(mutex);
        // A cancel may have come during the cleanup. Testing and setting stopped under one lock
        // ensures that either this success or another ending counts, not both.
        if (stopped) return;
        stopped = true;
        PostEnd(true, {}, {});
    }

    // The final error of one file ends the whole download.
    void FailAll(size_t i, const std::string& error, bool holdsSlot = true) {
        std::unique_lock lock(mutex);
        if (holdsSlot) --running;
        states[i].transfer = nullptr;
        // Only the first failure is reported. Later ones, including those after a cancel, just
        // release what they hold.
        if (stopped) return;
        stopped = true;
        AbortAll();
        PostEnd(false, entries[i].name, error);
    }

    // Under the lock (so the main thread sees the posts in order).
    void Announce(size_t i);
    // A finished file (its manifest index), or bytes arriving.
    void Progress(std::optional<size_t> fileIndex);
    void PostEnd(bool succeeded, std::string fileName, std::string error);
};

// The caller's half, used on the main thread and therefore without a lock. It turns the job's
// posted tasks into callbacks and makes sure that the end is reported once.
class DownloaderImpl final : public ResourceDownloader, public std::enable_shared_from_this<DownloaderImpl> {
public:
    explicit DownloaderImpl(std::shared_ptr<Job> job) : m_Job(std::move(job)) {
        m_Total = static_cast<int>(m_Job->entries.size());
        m_TotalBytes = static_cast<int64_t>(m_Job->totalBytes);
        // With nothing to fetch the status is Succeeded from the start, though the over callback
        // still waits for BeginDownload.
        m_Status = m_Total == 0 ? DownloaderStatus::Succeeded : DownloaderStatus::None;
    }

    int TotalDownloadCount() const override { return m_Total; }
    int64_t TotalDownloadBytes() const override { return m_TotalBytes; }
    DownloaderStatus Status() const override { return m_Status; }
    const std::string& Error() const override { return m_Error; }

    void BeginDownload() override {
        if (m_Begun || m_Ended || m_Status == DownloaderStatus::Failed) return;
        m_Begun = true;
        if (m_Total == 0) {
            // Posted rather than called, so an empty download also reports its end through the
            // queue like any other.
            auto self = shared_from_this();
            PostTo(m_Job->queue, [self] { self->End(true, {}, {}); });
            return;
        }
        m_Status = DownloaderStatus::Running;
        m_Job->Start();
    }

    void PauseDownload() override {
        if (m_Status == DownloaderStatus::Running) m_Job->Pause();
    }

    void ResumeDownload() override {
        if (m_Status == DownloaderStatus::Running) m_Job->Resume();
    }

    void CancelDownload() override {
        if (m_Ended || m_Status == DownloaderStatus::Succeeded || m_Status == DownloaderStatus::Failed)
            return;
        m_Cancelled = true;
        // The status changes at once, while the over callback follows from the queue. Cancelling
        // before BeginDownload also works: the Failed status then keeps it from starting.
        m_Status = DownloaderStatus::Failed;
        m_Error = "download cancelled";
        m_Job->Cancel();
        auto self = shared_from_this();
        PostTo(m_Job->queue, [self] { self->End(false, {}, {}); });
    }

    // Main thread.
    void Started(const std::string& fileName, uint64_t size) {
        // Posts queued before a cancel or the end can still arrive afterwards; they are dropped
        // here and in Progressed.
        if (m_Ended || m_Cancelled) return;
        if (OnStartDownloadFileCallback) OnStartDownloadFileCallback(fileName, static_cast<int64_t>(size));
    }

    void Progressed(int count, uint64_t bytes) {
        if (m_Ended || m_Cancelled) return;
        if (OnDownloadProgressCallback)
            OnDownloadProgressCallback(m_Total, count, m_TotalBytes, static_cast<int64_t>(bytes));
    }

    void End(bool succeeded, const std::string& fileName, const std::string& error) {
        // A cancel can cross with an end the job has already posted, so two calls may arrive. The
        // first one reports; if m_Cancelled is set, the status and error from CancelDownload stand
        // even when the job had succeeded.
        if (m_Ended) return;
        m_Ended = true;
        if (!m_Cancelled) {
            m_Status = succeeded ? DownloaderStatus::Succeeded : DownloaderStatus::Failed;
            if (!succeeded) {
                m_Error = fileName + ": " + error;
                if (OnDownloadErrorCallback) OnDownloadErrorCallback(fileName, error);
            }
        }
        if (OnDownloadOverCallback) OnDownloadOverCallback(m_Status == DownloaderStatus::Succeeded);
        Finish();
    }

private:
    std::shared_ptr<Job> m_Job;
    int m_Total = 0;
    int64_t m_TotalBytes = 0;
    DownloaderStatus m_Status = DownloaderStatus::None;
    std::string m_Error;
    bool m_Begun = false;
    bool m_Ended = false;
    bool m_Cancelled = false;
};

void Job::Announce(size_t i) {
    std::weak_ptr<DownloaderImpl> weak = owner;
    PostTo(queue, [weak, name = entries[i].name, size = entries[i].size] {
        if (auto downloader = weak.lock()) downloader->Started(name, size);
    });
}

void Job::Progress(std::optional<size_t> fileIndex) {
    std::weak_ptr<DownloaderImpl> weak = owner;
    // Called under the job's lock, so count and bytes are captured as one consistent pair. The
    // bytes are those of finished files plus what is on disk of the unfinished ones.
    PostTo(queue,
           [weak, active = active, fileIndex, count = completed, bytes = completedBytes + inflightTotal] {
               // Done even when the downloader is gone, since the file is in the cache either way.
               // Changing availability in a posted task keeps that write on the queue's thread.
               if (fileIndex) active->availability[*fileIndex] = Availability::Cached;
               if (auto downloader = weak.lock()) downloader->Progressed(count, bytes);
           });
}

void Job::PostEnd(bool succeeded, std::string fileName, std::string error) {
    std::weak_ptr<DownloaderImpl> weak = owner;
    PostTo(queue, [weak, succeeded, fileName = std::move(fileName), error = std::move(error)] {
        if (auto downloader = weak.lock()) downloader->End(succeeded, fileName, error);
    });
}

}  // namespace

std::shared_ptr<ResourceDownloader> MakeDownloader(const std::shared_ptr<Services>& services,
                                                   std::string packageName, PackageFolders folders,
                                                   const std::shared_ptr<ActiveManifest>& active,
                                                   const std::shared_ptr<IRemoteServices>& remote,
                                                   int maxParallel, int retries, int timeoutSeconds) {
    auto job = std::make_shared<Job>();
    job->services = services;
    job->packageName = std::move(packageName);
    job->folders = std::move(folders);
    job->active = active;
    // Callbacks are delivered to the queue current at this call, so the calling thread decides
    // where they run.
    job->queue = CurrentQueue();
    // At least one slot, because with zero Pump would never start an entry.
    job->maxParallel = std::max(1, maxParallel);
    job->retries = std::max(0, retries);
    job->window = services->Window(timeoutSeconds);
    // If any of these conditions fails the job stays empty, and the downloader is one with nothing
    // to do.
    if (active && remote && !services->stopped) {
        const auto& files = active->manifest->Data().Files;
        for (size_t i = 0; i < files.size(); ++i) {
            if (active->availability[i] != Availability::Missing) continue;
            const auto& file = files[i];
            job->entries.push_back({file.FileName, file.FileSize, file.FileHash,
                                    remote->GetRemoteMainURL(file.FileName),
                                    remote->GetRemoteFallbackURL(file.FileName), i});
            job->totalBytes += file.FileSize;
        }
    }
    // States and inflight must match entries in length before the start, because the job indexes
    // all three with the same i.
    job->states.resize(job->entries.size());
    job->inflight.assign(job->entries.size(), 0);
    for (size_t i = 0; i < job->entries.size(); ++i) job->pending.push_back(i);
    // Built after the entries and totalBytes are complete, since the constructor copies the totals
    // and derives the first status from them.
    auto downloader = std::make_shared<DownloaderImpl>(job);
    job->owner = downloader;
    return downloader;
}

}  // namespace Packages::Detail
