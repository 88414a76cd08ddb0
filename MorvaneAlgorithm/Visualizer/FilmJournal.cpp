/*
 * Saves, for the frame in progress, the film pixels that the frame is about to overwrite, so that
 * a cancelled frame can be undone. Begin sizes one buffer that holds every plane one after the
 * other, and reuses it while the size and plane layout stay the same. KeepTile and KeepRow copy
 * each 16-pixel stretch at most once per frame, stamping it with the frame number in m_KeptIn.
 * Rollback copies the stamped stretches back. Calls go Begin, then any number of keeps, then
 * Rollback or Commit.
 */
#include "MorvaneAlgorithm/Visualizer/FilmJournal.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "MorvaneAlgorithm/Camera/Film_morvane.h"
#include "MorvaneAlgorithm/Utility/FaultCountdown.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Visualizer/Visualizer";

// Shared by every journal. Each Begin consumes it once, and a fault it reports is handled as a
// failed allocation.
FaultCountdown g_StorageFault;

// Only the plane count and element sizes are compared, not the pointers, so a film with the same
// layout reuses the storage; m_Planes is still reassigned below.
bool SameShape(const std::vector<FilmJournal::Plane>& a, const std::vector<FilmJournal::Plane>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const FilmJournal::Plane& x, const FilmJournal::Plane& y) {
                          return x.bytesPerPixel == y.bytesPerPixel;
                      });
}

}  // namespace

void FilmJournal::Begin(const std::vector<Plane>& planes, uint32_t width, uint32_t height) {
    const size_t pixels = size_t{width} * height;
    // Rounds up: a 100-pixel row has (100 + 15) / 16 = 7 stretches, and the last one covers 4
    // pixels.
    const uint32_t stretches = (width + kStretch - 1) / kStretch;
    const bool storageFault = g_StorageFault.Consume();
    if (storageFault || width != m_Width || height != m_Height || !SameShape(planes, m_Planes) ||
        m_Kept.size() != planes.size()) {
        // The old storage goes first, so the old and the new are never held at once.
        m_Storage.reset();
        m_Kept.clear();
        m_KeptIn.clear();
        // The new m_KeptIn starts at zero, and the increment below makes the first frame 1, so no
        // stretch counts as already kept.
        m_Frame = 0;
        try {
            size_t bytesPerPixel = 0;
            for (const Plane& plane : planes) bytesPerPixel += plane.bytesPerPixel;
            // Throwing here sends the test fault through the same cleanup as a real allocation
            // failure.
            if (storageFault) throw std::bad_alloc();
            // Uninitialised: the pages are committed as tiles are kept into them.
            m_Storage = std::make_unique_for_overwrite<unsigned char[]>(pixels * bytesPerPixel);
            unsigned char* start = m_Storage.get();
            for (const Plane& plane : planes) {
                m_Kept.push_back(start);
                start += pixels * plane.bytesPerPixel;
            }
            m_KeptIn.assign(size_t{stretches} * height, 0u);
        } catch (const std::bad_alloc&) {
            m_Storage.reset();
            m_Kept.clear();
            m_KeptIn.clear();
            m_Planes.clear();
            // A zero size makes the next Begin try to allocate again. With m_Open false, every
            // Keep returns at once.
            m_Width = m_Height = m_Stretches = 0;
            m_Open = false;
            m_Unkept = true;
            m_DrewUnkept.store(false, std::memory_order_relaxed);
            if (!m_Reported) {
                MV_LOG_WARNING("No memory to keep the film during a frame: a cancelled frame leaves what it drew.");
                m_Reported = true;
            }
            return;
        }
        m_Width = width;
        m_Height = height;
        m_Stretches = stretches;
    }
    // Assigned even when the storage is reused, so the copies use this frame's plane pointers.
    m_Planes = planes;
    m_Open = true;
    m_Unkept = false;
    // A new frame number makes every earlier keeping void; after the counter
    // wraps, the marks start again from nothing.
    if (++m_Frame == 0) {
        std::fill(m_KeptIn.begin(), m_KeptIn.end(), 0u);
        m_Frame = 1;
    }
}

void FilmJournal::BeginDeviceFrame(const Film_morvane& film, uint32_t planes) {
    std::vector<Plane> kept;
    const auto keep = [&kept](void* pixels, size_t bytesPerPixel) {
        if (pixels != nullptr) kept.push_back({pixels, bytesPerPixel});
    };
    // Null planes are left out, so they take no storage and the offsets in m_Kept cover only the
    // planes that exist.
    if ((planes & FilmPlane::Accumulation) != 0) keep(film.accumulation_device, sizeof(Spectrum4));
    if ((planes & FilmPlane::HitCount) != 0) keep(film.hitCount_device, sizeof(float));
    if ((planes & FilmPlane::GBuffers) != 0) {
        for (float* plane : film.gbuffer_device) keep(plane, sizeof(float));
    }
    Begin(kept, film.width, film.height);
}

void FilmJournal::BeginHostFrame(const Film_morvane& film) {
    Begin({{film.accumulation_host, sizeof(Spectrum4)}}, film.width, film.height);
}

size_t FilmJournal::KeptBytesPerPixel() const {
    size_t bytes = 0;
    for (const Plane& plane : m_Planes) bytes += plane.bytesPerPixel;
    return bytes;
}

void FilmJournal::CopyStretch(uint32_t stretch, uint32_t y, bool keep) {
    const uint32_t x = stretch * kStretch;
    const size_t first = size_t{y} * m_Width + x;
    // For the last stretch of a 100-pixel row, x = 96, so count = min(16, 4) = 4.
    const size_t count = std::min(kStretch, m_Width - x);
    for (size_t p = 0; p < m_Planes.size(); ++p) {
        if (m_Planes[p].pixels == nullptr) continue;
        const size_t bytes = m_Planes[p].bytesPerPixel;
        unsigned char* film = static_cast<unsigned char*>(m_Planes[p].pixels) + first * bytes;
        unsigned char* kept = m_Kept[p] + first * bytes;
        std::memcpy(keep ? kept : film, keep ? film : kept, count * bytes);
    }
}

void FilmJournal::Keep(uint32_t stretch, uint32_t y) {
    uint32_t& keptIn = m_KeptIn[size_t{y} * m_Stretches + stretch];
    // Copying twice would overwrite the pixels from before the frame with pixels this frame has
    // already drawn.
    if (keptIn == m_Frame) return;
    CopyStretch(stretch, y, true);
    keptIn = m_Frame;
}

void FilmJournal::KeepTile(uint32_t tileX, uint32_t tileY) {
    // Set before the open check, because a frame without storage is never open.
    if (m_Unkept) m_DrewUnkept.store(true, std::memory_order_relaxed);
    if (!m_Open || tileX >= m_Stretches) return;
    const uint32_t top = tileY * kStretch;
    const uint32_t bottom = std::min(top + kStretch, m_Height);
    for (uint32_t y = top; y < bottom; ++y) Keep(tileX, y);
}

void FilmJournal::KeepRow(uint32_t y) {
    if (m_Unkept) m_DrewUnkept.store(true, std::memory_order_relaxed);
    if (!m_Open || y >= m_Height) return;
    for (uint32_t s = 0; s < m_Stretches; ++s) Keep(s, y);
}

bool FilmJournal::Rollback() {
    // A frame begun without memory to keep it: what it drew stays; a frame that
    // stopped before it drew anything changed nothing.
    if (std::exchange(m_Unkept, false)) return !m_DrewUnkept.exchange(false, std::memory_order_relaxed);
    // After a Commit or an earlier Rollback there is nothing to restore.
    if (!m_Open || m_Frame == 0) return true;
    m_Open = false;
    for (uint32_t y = 0; y < m_Height; ++y) {
        for (uint32_t s = 0; s < m_Stretches; ++s) {
            if (m_KeptIn[size_t{y} * m_Stretches + s] == m_Frame) CopyStretch(s, y, false);
        }
    }
    return true;
}

void FilmJournal::Commit() {
    // The stamps stay as they are; the next Begin's new frame number makes them void.
    m_Open = false;
    m_Unkept = false;
    m_DrewUnkept.store(false, std::memory_order_relaxed);
}

void FilmJournal::FailStorageAt(int n) { g_StorageFault.Arm(n); }

DevCancel FilmJournal::Attach(const DevCancel& cancel) {
    // A cancel with no request flag gets no hook.
    if (cancel.requested == nullptr) return cancel;
    DevCancel attached = cancel;
    // The launch calls KeepBlock with this journal, and KeepBlock passes the block's x and y to
    // KeepTile.
    attached.keep = &FilmJournal::KeepBlock;
    attached.keepContext = this;
    return attached;
}

void FilmJournal::KeepBlock(void* journal, uint3 block) {
    static_cast<FilmJournal*>(journal)->KeepTile(block.x, block.y);
}

}  // namespace MorvaneAlgorithm
