// A manifest's rows as make --from and sheet --from take them: read as they
// come (cli/manifest.h) into an unnamed file of their own, each read back by its
// place, so that what is held is an offset a row, never the manifest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/manifest.h"

class RowSpool {
public:
    RowSpool() = default;
    RowSpool(const RowSpool&) = delete;
    RowSpool& operator=(const RowSpool&) = delete;
    ~RowSpool();
    // In $TMPDIR, else /tmp; forked workers read it by the same descriptor.  0, or
    // an errno value.
    int open();
    // 0, or an errno value.
    int add(const ManifestRow& row);
    int flush();
    size_t size() const { return offsets_.size(); }
    // Row i, once flushed.
    ManifestRow at(size_t i) const;

private:
    static constexpr uint64_t kWindow = 1 << 16;
    int fd_ = -1;
    std::vector<uint64_t> offsets_;
    uint64_t end_ = 0;
    std::string pending_;
    mutable std::string window_;  // the spool's bytes from windowAt_ on
    mutable uint64_t windowAt_ = 0;
};

// The manifest at path ('-': standard input), read whole into spool; false,
// reported, when it is unusable (MANIFEST:LINE) or its rows cannot be kept.
bool SpoolManifest(const std::string& path, RowSpool& spool);

// How errors name the manifest at path.
std::string ManifestName(const std::string& path);
// The folder a manifest's relative paths are taken from.
std::string ManifestFolder(const std::string& path);
// A row's wav as a path: a relative one is taken from folder.
std::string RowWav(const std::string& folder, const std::string& wav);
