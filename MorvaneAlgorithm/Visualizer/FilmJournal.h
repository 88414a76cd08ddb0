#pragma once
// What a cancelled frame gives back. A frame writes its samples into the film's
// per-pixel planes in place (the running mean, the hit counts, the G-buffers),
// so a frame stopped halfway would leave the pixels it reached one sample ahead
// of the rest, or, right after a restart, holding the new scene while the rest
// holds the old one. The journal keeps, for the frame in progress, what each
// plane the frame writes held in every stretch of 16 pixels of one row before the
// frame first wrote there: a device frame keeps a block's whole 16 × 16 tile
// before the block runs (the launch's keep hook, DevCancel::keep), the CPU frame
// keeps a row before it draws it. Rollback writes it all back, so a cancelled
// frame leaves the film exactly as the last whole frame left it, and a save
// served afterwards (a close with saves still waiting) writes the image the view
// showed.
//
// A device frame names the planes its renderer's kernel writes (FilmPlane bits,
// FilmPlanesWritten in Visualizer.h); only those are kept, so a frame of a
// renderer that writes the running mean alone copies 16 bytes a pixel whatever
// else the film holds. The journal's storage is left uninitialised when it is
// made: memory is committed only where tiles are actually kept.
//
// The journal lives on the host, as the device memory of this runtime does; each
// stretch is kept by the worker that is about to draw it, right before it reads
// the same pixels, and every stretch belongs to one worker, so no keeping takes a
// lock. When its memory cannot be had the journal keeps nothing and a cancelled
// frame's pixels stay as drawn (logged once); it still notes whether the frame
// drew anything, so that a frame stopped before its first tile leaves a film
// that is known to be untouched.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "MorvaneAlgorithm/Device/DeviceLaunch.h"

namespace MorvaneAlgorithm {

struct Film_morvane;

// The device planes of a film that a frame may write, as bits of a set.
struct FilmPlane {
    enum : uint32_t {
        Accumulation = 1u << 0,  // the running mean (Spectrum4)
        HitCount = 1u << 1,      // the per-pixel hit counter (float)
        GBuffers = 1u << 2,      // all G-buffer planes (float each)
    };
};

class FilmJournal {
public:
    // One per-pixel plane: `pixels` points at width × height elements of
    // `bytesPerPixel` bytes, pixel (x, y) at x + y * width.
    struct Plane {
        void* pixels;
        size_t bytesPerPixel;
    };

    // Begins a frame that writes `planes` of a width × height film: nothing of an
    // earlier frame is kept any longer.
    void Begin(const std::vector<Plane>& planes, uint32_t width, uint32_t height);
    // A device frame that writes the `planes` (FilmPlane bits) of `film` that
    // exist; a CPU frame, which writes the host accumulation.
    void BeginDeviceFrame(const Film_morvane& film, uint32_t planes);
    void BeginHostFrame(const Film_morvane& film);

    // Keeps the tile of block (tileX, tileY) of a 16 × 16 launch grid, and row y
    // of the film, unless this frame kept them already.
    void KeepTile(uint32_t tileX, uint32_t tileY);
    void KeepRow(uint32_t y);
    // Writes back everything this frame kept; the frame's keeping ends.
    // False when the frame began without the memory to keep anything and drew
    // pixels all the same: what it drew stays in the film. A frame without that
    // memory that drew nothing leaves the film as it was (true).
    bool Rollback();
    // The frame finished: what it kept is void, and a Rollback before the next
    // Begin writes nothing back.
    void Commit();

    // `cancel` with this journal's tile keeping attached (DevCancel::keep); an
    // empty cancel, which never stops a launch, is returned as it is.
    DevCancel Attach(const DevCancel& cancel);

    // Bytes a pixel that the last begun frame keeps of the film (0: it keeps
    // nothing, for want of memory or because no frame began).
    size_t KeptBytesPerPixel() const;

    // Test hook: the n-th frame the journals begin from now on (1 = the next)
    // finds no memory for its storage, as when the memory runs out; 0 disarms it.
    static void FailStorageAt(int n);

private:
    static constexpr uint32_t kStretch = 16;  // pixels of one row kept together (a tile's width)

    void Keep(uint32_t stretch, uint32_t y);
    // Copies a stretch from the planes into the journal (`keep`) or back.
    void CopyStretch(uint32_t stretch, uint32_t y, bool keep);
    static void KeepBlock(void* journal, uint3 block);

    std::vector<Plane> m_Planes;
    // The planes' kept pixels, one after the other, each in its plane's layout;
    // m_Kept[p] is where plane p starts.
    std::unique_ptr<unsigned char[]> m_Storage;
    std::vector<unsigned char*> m_Kept;
    // Per stretch (x / 16, y): the frame that kept it.
    std::vector<uint32_t> m_KeptIn;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    uint32_t m_Stretches = 0;  // per row
    uint32_t m_Frame = 0;      // 0: keeping nothing
    bool m_Open = false;       // a frame began and has neither finished nor been rolled back
    bool m_Reported = false;
    bool m_Unkept = false;     // the frame in progress began without memory to keep it
    // Such a frame has begun to draw (set by the workers, hence atomic).
    std::atomic<bool> m_DrewUnkept{false};
};

}  // namespace MorvaneAlgorithm
