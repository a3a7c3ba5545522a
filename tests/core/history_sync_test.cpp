// Every write of the history is on the disk before it returns: the syncs SQLite asks of the files
// are counted through a file system layer that wraps the default one.

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "history/sqlite_history.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using test_support::TempFolder;

// The default layer, with each file's sync counted. Registered as the default while it lives, so
// that the history, which names none, opens its files through it.
class CountingFiles {
 public:
  // Starts from a copy of the default layer's table, so whatever is not replaced here, such as
  // deleting files or resolving paths, still runs the default code. The base pointer must be
  // looked up before the registration below, or the lookup could return this layer itself.
  CountingFiles() {
    base_ = sqlite3_vfs_find(nullptr);
    vfs_ = *base_;
    vfs_.zName = "pelmora-counting";
    // SQLite allocates this many bytes for each file it opens, so the size must cover our header
    // and the default layer's own file behind it.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
    vfs_.pAppData = this;
    vfs_.xOpen = Open;
    self_ = this;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~CountingFiles() {
    // SQLite keeps the pointer to vfs_ rather than a copy, so it has to be taken off the list
    // before the object's memory goes.
    sqlite3_vfs_unregister(&vfs_);
    self_ = nullptr;
  }
  CountingFiles(const CountingFiles&) = delete;
  CountingFiles& operator=(const CountingFiles&) = delete;

  int Syncs() const { return syncs_; }

 private:
  // Our part first, the default layer's file after it.
  struct File {
    // Must stay the first member: SQLite hands over a sqlite3_file pointer, and the casts to File
    // rely on both having the same address.
    sqlite3_file base;
    sqlite3_file* real;
  };

  static sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

  static int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                  int* out_flags) {
    auto* self = static_cast<CountingFiles*>(vfs->pAppData);
    auto* ours = reinterpret_cast<File*>(file);
    ours->real = reinterpret_cast<sqlite3_file*>(ours + 1);
    const int opened = self->base_->xOpen(self->base_, name, ours->real, flags, out_flags);
    // SQLite calls xClose whenever pMethods is set, even after a failed open. Passing the null on
    // keeps it from closing a file that the default layer never set up, while a failed open that
    // did set methods is still closed through ours.
    if (ours->real->pMethods == nullptr) {
      ours->base.pMethods = nullptr;
      return opened;
    }
    // Copying keeps iVersion, which tells SQLite which of the later methods exist. Each method
    // called on a file is then replaced by a forwarder, because the default one would take our
    // header for its own file structure.
    self->methods_ = *ours->real->pMethods;
    self->methods_.xClose = [](sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); };
    self->methods_.xRead = [](sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
      return Real(f)->pMethods->xRead(Real(f), buffer, amount, offset);
    };
    self->methods_.xWrite = [](sqlite3_file* f, const void* buffer, int amount,
                               sqlite3_int64 offset) {
      return Real(f)->pMethods->xWrite(Real(f), buffer, amount, offset);
    };
    self->methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
      return Real(f)->pMethods->xTruncate(Real(f), size);
    };
    // The count goes up before the call is passed on, so it tells of syncs asked for, whatever
    // their result.
    self->methods_.xSync = [](sqlite3_file* f, int sync_flags) {
      ++self_->syncs_;
      return Real(f)->pMethods->xSync(Real(f), sync_flags);
    };
    self->methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
      return Real(f)->pMethods->xFileSize(Real(f), size);
    };
    self->methods_.xLock = [](sqlite3_file* f, int lock) {
      return Real(f)->pMethods->xLock(Real(f), lock);
    };
    self->methods_.xUnlock = [](sqlite3_file* f, int lock) {
      return Real(f)->pMethods->xUnlock(Real(f), lock);
    };
    self->methods_.xCheckReservedLock = [](sqlite3_file* f, int* reserved) {
      return Real(f)->pMethods->xCheckReservedLock(Real(f), reserved);
    };
    self->methods_.xFileControl = [](sqlite3_file* f, int op, void* argument) {
      return Real(f)->pMethods->xFileControl(Real(f), op, argument);
    };
    self->methods_.xSectorSize = [](sqlite3_file* f) {
      return Real(f)->pMethods->xSectorSize(Real(f));
    };
    self->methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
      return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
    };
    self->methods_.xShmMap = [](sqlite3_file* f, int region, int size, int extend,
                                void volatile** memory) {
      return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, memory);
    };
    self->methods_.xShmLock = [](sqlite3_file* f, int offset, int n, int lock_flags) {
      return Real(f)->pMethods->xShmLock(Real(f), offset, n, lock_flags);
    };
    self->methods_.xShmBarrier = [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); };
    self->methods_.xShmUnmap = [](sqlite3_file* f, int remove) {
      return Real(f)->pMethods->xShmUnmap(Real(f), remove);
    };
    self->methods_.xFetch = [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** page) {
      return Real(f)->pMethods->xFetch(Real(f), offset, amount, page);
    };
    self->methods_.xUnfetch = [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
      return Real(f)->pMethods->xUnfetch(Real(f), offset, page);
    };
    ours->base.pMethods = &self->methods_;
    return opened;
  }

  // The method table holds plain function pointers, so its lambdas capture nothing and reach the
  // counter through this pointer. It allows one live object at a time.
  static inline CountingFiles* self_ = nullptr;
  sqlite3_vfs* base_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};  // the default layer's files all have the same methods
  int syncs_ = 0;
};

TEST(HistorySyncTest, EveryWriteIsOnTheDiskBeforeItReturns) {
  TempFolder folder;
  // Declared before the store: the store must open its files after the registration and close them
  // before the layer is destroyed.
  CountingFiles files;
  SqliteHistory store(folder.File("history.sqlite"));
  // Filled in by the entries that add a lookup and a page, and used by the later ones, so the
  // table's order matters: the removal comes last.
  LookupId lookup = 0;
  PageId page = 0;
  const struct {
    const char* name;
    std::function<bool()> write;
  } writes[] = {
      {"a lookup",
       [&] {
         const auto added = store.AddLookup(1'800'000'000, "ABC123", "212223123");
         if (added) lookup = *added;
         return added.has_value();
       }},
      {"its outcome", [&] { return store.SetOutcome(lookup, "L\xE4gg P\xE5"); }},
      {"a page",
       [&] {
         const auto added = store.AddPage(lookup, folder.File("ABC123.001"));
         if (added) page = *added;
         return added.has_value();
       }},
      {"its text", [&] { return store.SetPageText(page, "M\xE4rke: Saab"); }},
      {"the lookup's removal", [&] { return store.Delete(lookup); }},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.name);
    // Taken afresh for each write, so syncs from opening the file or from an earlier write cannot
    // stand in for this one.
    const int before = files.Syncs();
    ASSERT_TRUE(w.write());
    EXPECT_GT(files.Syncs(), before);
  }
}

}  // namespace
}  // namespace pelmora
