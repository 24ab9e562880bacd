// Shared render-target pool (see render_target_pool.h). Not locked: every
// call comes on the host's GL thread, one at a time.
#include "framework/render_target_pool.h"

#include <algorithm>
#include <vector>

#include "kit/platform.h"

namespace qor {

struct PoolEntry {
  void* context = nullptr;
  int width = 0;
  int height = 0;
  GLenum format = GL_RGBA8;
  int references = 0;
  ffglex::RenderTarget target;
};

namespace {

// Made with the first entry and freed with the last, so the module holds no
// heap memory once every holder has let go (a host may unload it then) and
// no destructor runs at unload.
std::vector<PoolEntry*>* gEntries = nullptr;

std::vector<PoolEntry*>& Entries() {
  if (gEntries == nullptr) gEntries = new std::vector<PoolEntry*>();
  return *gEntries;
}

bool Matches(const PoolEntry* e, void* ctx, int w, int h) {
  return e->context == ctx && e->width == w && e->height == h && e->format == GL_RGBA8 &&
         e->target.HasFramebuffer();
}

}  // namespace

const ffglex::RenderTarget* PoolHolder::Target() const { return entry_ != nullptr ? &entry_->target : nullptr; }

bool PoolAcquire(PoolHolder& holder, int width, int height) {
  void* ctx = platform::CurrentGLContext();
  if (holder.entry_ != nullptr && Matches(holder.entry_, ctx, width, height)) return true;
  PoolRelease(holder);
  if (gEntries != nullptr) {
    for (PoolEntry* entry : *gEntries) {
      if (Matches(entry, ctx, width, height)) {
        ++entry->references;
        holder.entry_ = entry;
        return true;
      }
    }
  }
  auto* entry = new PoolEntry();
  entry->context = ctx;
  entry->width = width;
  entry->height = height;
  entry->references = 1;
  if (!entry->target.Create(width, height, GL_RGBA8)) {
    delete entry;
    return false;
  }
  Entries().push_back(entry);
  holder.entry_ = entry;
  return true;
}

double PoolHeldBytes(const PoolHolder* const* holders, size_t count) {
  double bytes = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const PoolEntry* entry = holders[i] != nullptr ? holders[i]->entry_ : nullptr;
    if (entry == nullptr) continue;
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j) seen = holders[j] != nullptr && holders[j]->entry_ == entry;
    if (!seen) bytes += entry->target.MemoryBytes();
  }
  return bytes;
}

void PoolRelease(PoolHolder& holder) {
  PoolEntry* entry = holder.entry_;
  if (entry == nullptr) return;
  holder.entry_ = nullptr;
  if (--entry->references > 0) return;
  auto& entries = Entries();
  entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
  if (entries.empty()) {
    delete gEntries;
    gEntries = nullptr;
  }
  entry->target.Release();
  delete entry;
}

size_t PoolEntryCount() { return gEntries != nullptr ? gEntries->size() : 0; }

int PoolReferenceCount(const PoolHolder& holder) {
  return holder.entry_ != nullptr ? holder.entry_->references : 0;
}

}  // namespace qor
