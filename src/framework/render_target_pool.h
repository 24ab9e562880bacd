// The process-wide pool of RGBA8 render targets shared by instances on one
// GL context: keyed by context, width and height, reference counted.
#pragma once

#include <cstddef>

#include "kit/render_target.h"

namespace qor {

struct PoolEntry;

// A per-instance slot that refers to at most one pool entry.
class PoolHolder {
 public:
  PoolHolder() = default;
  ~PoolHolder() = default;  // entries go back only through PoolRelease
  PoolHolder(const PoolHolder&) = delete;
  PoolHolder& operator=(const PoolHolder&) = delete;

  const ffglex::RenderTarget* Target() const;
  bool IsEmpty() const { return entry_ == nullptr; }

 private:
  friend bool PoolAcquire(PoolHolder&, int, int);
  friend void PoolRelease(PoolHolder&);
  friend int PoolReferenceCount(const PoolHolder&);
  friend double PoolHeldBytes(const PoolHolder* const*, size_t);
  PoolEntry* entry_ = nullptr;
};

// Gives the holder a target of w x h on the current context, sharing one
// that exists; fails with the holder empty when none can be made.
bool PoolAcquire(PoolHolder& holder, int width, int height);
// Empties the holder; the entry's target is freed with its last holder.
void PoolRelease(PoolHolder& holder);

// Bytes of the targets these holders refer to, each entry counted once
// however many of the holders share it.
double PoolHeldBytes(const PoolHolder* const* holders, size_t count);

// For tests and the memory report.
size_t PoolEntryCount();
int PoolReferenceCount(const PoolHolder& holder);

}  // namespace qor
