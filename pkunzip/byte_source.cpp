#include "byte_source.h"

namespace pkunzip {

WindowedReader::WindowedReader(ByteSource& source, unsigned char* window, std::size_t capacity)
    : source_(source), window_(window), capacity_(capacity) {}

const unsigned char* WindowedReader::view(std::uint64_t offset, std::size_t length) {
    std::uint64_t size = source_.size();
    if (length > capacity_ || offset > size || length > size - offset) return nullptr;
    if (offset >= start_ && offset - start_ <= filled_ && length <= filled_ - (offset - start_))
        return window_ + (offset - start_);
    std::size_t fill =
        size - offset < capacity_ ? static_cast<std::size_t>(size - offset) : capacity_;
    filled_ = 0;
    if (!source_.read_at(offset, window_, fill)) return nullptr;
    start_ = offset;
    filled_ = fill;
    return window_;
}

}  // namespace pkunzip
