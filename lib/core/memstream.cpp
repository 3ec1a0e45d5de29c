/*
 * Implements the stream buffer behind the STRING streams. Reads copy up to 8 characters of the
 * STRING, starting at readPosition, into the block. Writes collect in that same block until sync
 * appends them to the STRING. sync is where the two sides meet: overflow, seeks and the destructor
 * all call it, and it empties the get area with blockStart set to readPosition, so the next
 * underflow reads from the new place. Each stream owns its buffer and hands it to its base through
 * init.
 */
#include "core/memstream.h"

#include <algorithm>

namespace vesk {

// The get area starts empty so that the first read calls underflow, and the put area is one full
// block.
template <typename S, typename C> BasicMemoryStreamBuf<S, C>::BasicMemoryStreamBuf(S& text) : text(&text) {
    this->setp(buffer(), buffer() + blockSize);
    this->setg(buffer(), buffer(), buffer());
}

template <typename S, typename C> BasicMemoryStreamBuf<S, C>::~BasicMemoryStreamBuf() {
    sync();
}

template <typename S, typename C>
typename BasicMemoryStreamBuf<S, C>::pos_type
BasicMemoryStreamBuf<S, C>::seekoff(off_type offset, std::ios_base::seekdir direction,
                                    std::ios_base::openmode sides) {
    off_type base = 0;
    if (direction == std::ios_base::cur)
        base = currentPosition();
    else if (direction == std::ios_base::end)
        base = text->strlen();
    return seekTo(base, offset, sides);
}

template <typename S, typename C>
typename BasicMemoryStreamBuf<S, C>::pos_type
BasicMemoryStreamBuf<S, C>::seekpos(pos_type position, std::ios_base::openmode sides) {
    return seekTo(0, off_type(position), sides);
}

template <typename S, typename C>
typename BasicMemoryStreamBuf<S, C>::pos_type
BasicMemoryStreamBuf<S, C>::seekTo(off_type base, off_type offset, std::ios_base::openmode sides) {
    if (sides & std::ios_base::in) {
        // base+offset must lie within 0..length. Example: with a length of 20, an offset of -5
        // from the end gives 15, while -21 fails with position -1 and nothing moves.
        if (offset < -base || offset > off_type(text->strlen()) - base) return pos_type(off_type(-1));
        readPosition = base + offset;
    }
    // This also runs for output-only seeks and flushes pending writes; either way the result is
    // the read position.
    sync();
    return pos_type(readPosition);
}

template <typename S, typename C> std::streamsize BasicMemoryStreamBuf<S, C>::showmanyc() {
    return off_type(text->strlen()) - currentPosition();
}

template <typename S, typename C>
typename BasicMemoryStreamBuf<S, C>::int_type BasicMemoryStreamBuf<S, C>::underflow() {
    const off_type length = text->strlen();
    if (readPosition >= length) return traits_type::eof();
    blockStart = readPosition;
    // Example: with a length of 20 and readPosition 16, count is 4 and readPosition becomes 20, so
    // the next call returns eof.
    const off_type count = std::min<off_type>(blockSize, length - readPosition);
    traits_type::copy(buffer(), text->c_str() + readPosition, count);
    readPosition += count;
    this->setg(buffer(), buffer(), buffer() + count);
    return traits_type::to_int_type(*buffer());
}

template <typename S, typename C>
typename BasicMemoryStreamBuf<S, C>::int_type BasicMemoryStreamBuf<S, C>::overflow(int_type c) {
    // The full block is appended first, so c lands at the start of a fresh block; an eof argument
    // only flushes.
    sync();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::eof();
    *this->pptr() = traits_type::to_char_type(c);
    this->pbump(1);
    return c;
}

template <typename S, typename C>
typename BasicMemoryStreamBuf<S, C>::int_type BasicMemoryStreamBuf<S, C>::pbackfail(int_type c) {
    // Backs up into the putback area in front of the block and stores c there; this fails once it
    // reaches the start of the area, after at most 8 characters.
    if (traits_type::eq_int_type(c, traits_type::eof()) || this->gptr() <= area) return traits_type::eof();
    C* back = this->gptr() - 1;
    *back = traits_type::to_char_type(c);
    this->setg(back, back, this->egptr());
    return c;
}

template <typename S, typename C> int BasicMemoryStreamBuf<S, C>::sync() {
    // Pending characters are appended to the STRING one at a time, in the order they were written.
    for (const C* p = this->pbase(); p < this->pptr(); ++p)
        *text += *p;
    this->setp(buffer(), buffer() + blockSize);
    // The emptied get area starts where the next block will be read, so the
    // current position stays right after a seek.
    blockStart = readPosition;
    this->setg(buffer(), buffer(), buffer());
    return 0;
}

template <typename S, typename C>
BasicIMemoryStream<S, C>::BasicIMemoryStream(const S& source)
    : std::basic_istream<C>(nullptr), text(source), buffer(text) {
    this->init(&buffer);
}

template <typename S, typename C>
BasicOMemoryStream<S, C>::BasicOMemoryStream(S& target) : std::basic_ostream<C>(nullptr), buffer(target) {
    this->init(&buffer);
}

// These instantiations for STRING and char match the extern declarations in the header.
template class BasicMemoryStreamBuf<STRING, char>;
template class BasicIMemoryStream<STRING, char>;
template class BasicOMemoryStream<STRING, char>;

} // namespace vesk
