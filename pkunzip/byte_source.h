// The bytes of an archive, read at any offset, and a window onto them that
// serves small reads without going back to the file each time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pkunzip {

class ByteSource {
public:
    virtual std::uint64_t size() = 0;
    // Reads length bytes at offset; false unless every one of them was read.
    virtual bool read_at(std::uint64_t offset, void* buffer, std::size_t length) = 0;

protected:
    ~ByteSource() = default;
};

// Serves reads from one window onto a ByteSource, refilled only when a read
// leaves it. The extractor keeps one window on the directory and one on the
// entries' data, so walking both together rereads nothing.
class WindowedReader {
public:
    WindowedReader(ByteSource& source, unsigned char* window, std::size_t capacity);
    // Points at length bytes (at most the capacity) at offset, valid until the
    // next call; nullptr when they are not all in the file or cannot be read.
    const unsigned char* view(std::uint64_t offset, std::size_t length);
    std::size_t capacity() const { return capacity_; }
    std::uint64_t size() { return source_.size(); }

private:
    ByteSource& source_;
    unsigned char* window_;
    std::size_t capacity_;
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
};

}  // namespace pkunzip
