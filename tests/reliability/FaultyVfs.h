// FaultyVfs: an SQLite VFS over the default one that makes writes fail on demand, as a full
// disk or a failing device would.
//
// Once armed with n, the n-th write, truncation or sync from then on fails with the chosen code,
// and so does every later one (a full disk stays full) until Disarm. Install makes it the
// default VFS, so the hive must be (re)opened after Install.
#pragma once

#include <sqlite3.h>

#include <cstring>

namespace faulty {

struct Faults {
    int armedAt = 0;  // 0: off
    int seen = 0;
    int code = SQLITE_FULL;
    bool fired = false;
};

inline Faults& State() {
    static Faults faults;
    return faults;
}

inline void Arm(int n, int code) {
    State() = Faults{n, 0, code, false};
}
inline void Disarm() {
    State().armedAt = 0;
}
inline bool Fired() {
    return State().fired;
}

namespace detail {

struct File {
    sqlite3_file base;
    sqlite3_file* real;
};

inline sqlite3_vfs*& Real() {
    static sqlite3_vfs* real = nullptr;
    return real;
}

inline bool Hit() {
    Faults& f = State();
    if (f.armedAt == 0) return false;
    if (f.fired) return true;
    if (++f.seen < f.armedAt) return false;
    f.fired = true;
    return true;
}

inline sqlite3_file* R(sqlite3_file* file) {
    return reinterpret_cast<File*>(file)->real;
}

inline int Close(sqlite3_file* f) {
    int rc = R(f)->pMethods ? R(f)->pMethods->xClose(R(f)) : SQLITE_OK;
    return rc;
}
inline int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
    return R(f)->pMethods->xRead(R(f), b, n, o);
}
inline int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    return Hit() ? State().code : R(f)->pMethods->xWrite(R(f), b, n, o);
}
inline int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    return Hit() ? State().code : R(f)->pMethods->xTruncate(R(f), size);
}
inline int Sync(sqlite3_file* f, int flags) {
    return Hit() ? SQLITE_IOERR_FSYNC : R(f)->pMethods->xSync(R(f), flags);
}
inline int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    return R(f)->pMethods->xFileSize(R(f), size);
}
inline int Lock(sqlite3_file* f, int l) {
    return R(f)->pMethods->xLock(R(f), l);
}
inline int Unlock(sqlite3_file* f, int l) {
    return R(f)->pMethods->xUnlock(R(f), l);
}
inline int CheckReservedLock(sqlite3_file* f, int* out) {
    return R(f)->pMethods->xCheckReservedLock(R(f), out);
}
inline int FileControl(sqlite3_file* f, int op, void* arg) {
    return R(f)->pMethods->xFileControl(R(f), op, arg);
}
inline int SectorSize(sqlite3_file* f) {
    return R(f)->pMethods->xSectorSize(R(f));
}
inline int DeviceCharacteristics(sqlite3_file* f) {
    return R(f)->pMethods->xDeviceCharacteristics(R(f));
}
inline int ShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return R(f)->pMethods->xShmMap(R(f), page, size, extend, out);
}
inline int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return R(f)->pMethods->xShmLock(R(f), offset, n, flags);
}
inline void ShmBarrier(sqlite3_file* f) {
    R(f)->pMethods->xShmBarrier(R(f));
}
inline int ShmUnmap(sqlite3_file* f, int deleteFlag) {
    return R(f)->pMethods->xShmUnmap(R(f), deleteFlag);
}

inline const sqlite3_io_methods* Methods() {
    static const sqlite3_io_methods methods = {2,
                                               Close,
                                               Read,
                                               Write,
                                               Truncate,
                                               Sync,
                                               FileSize,
                                               Lock,
                                               Unlock,
                                               CheckReservedLock,
                                               FileControl,
                                               SectorSize,
                                               DeviceCharacteristics,
                                               ShmMap,
                                               ShmLock,
                                               ShmBarrier,
                                               ShmUnmap,
                                               nullptr,
                                               nullptr};
    return &methods;
}

inline int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    (void)vfs;
    File* wrapper = reinterpret_cast<File*>(file);
    wrapper->real = reinterpret_cast<sqlite3_file*>(wrapper + 1);
    std::memset(wrapper->real, 0, static_cast<size_t>(Real()->szOsFile));
    int rc = Real()->xOpen(Real(), name, wrapper->real, flags, outFlags);
    // A file the real VFS did not open has no methods: SQLite will not close it either.
    wrapper->base.pMethods = wrapper->real->pMethods ? Methods() : nullptr;
    return rc;
}

}  // namespace detail

// Makes the faulty VFS the default one (once).
inline void Install() {
    static sqlite3_vfs vfs;
    if (detail::Real()) return;
    detail::Real() = sqlite3_vfs_find(nullptr);
    vfs = *detail::Real();
    vfs.zName = "quellorbit-faulty";
    vfs.szOsFile = static_cast<int>(sizeof(detail::File)) + detail::Real()->szOsFile;
    vfs.xOpen = detail::Open;
    vfs.pAppData = nullptr;
    // Everything else (delete, access, full path names, randomness, time...) goes to the real VFS,
    // which never looks at its own pAppData through this copy.
    vfs.pAppData = detail::Real()->pAppData;
    sqlite3_vfs_register(&vfs, 1);
}

}  // namespace faulty
