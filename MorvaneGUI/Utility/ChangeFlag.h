#pragma once
// The two shared values of the change-flag block (StatusObjects.h): a flag that
// the GUI thread raises and the render loop takes, and the per-kind light index
// that a single-light edit stores before it raises its flag.
//
// Memory order: whatever the GUI thread wrote before a raise (the preset fields,
// the request codes, the light index) is visible to the rendering thread once
// take() answered true. Neither side ever waits for the other.
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>

namespace MorvaneGUI {

// One topic flag: an atomic byte, false at start.
class ChangeFlag {
public:
    ChangeFlag() = default;
    ChangeFlag(const ChangeFlag&) = delete;
    ChangeFlag& operator=(const ChangeFlag&) = delete;

    // GUI thread, after the values the flag announces were written.
    void raise() noexcept {
        m_Raised.store(true, std::memory_order_release);
        s_LastRaise.store(now(), std::memory_order_relaxed);
    }

    // How long ago any flag was last raised: a render loop lets a stream of
    // edits (a drag, a slider) settle before it cancels the frame in progress.
    static std::chrono::nanoseconds sinceLastRaise() noexcept {
        return std::chrono::nanoseconds(now() - s_LastRaise.load(std::memory_order_relaxed));
    }

    // Render loop: lowers the flag and answers whether it was raised. Called before
    // the update is applied, so that a raise landing during the update stays
    // raised for the next pass. A lowered flag costs one byte read.
    bool take() noexcept {
        if (!m_Raised.load(std::memory_order_relaxed)) return false;
        return m_Raised.exchange(false, std::memory_order_acq_rel);
    }

    bool isRaised() const noexcept { return m_Raised.load(std::memory_order_acquire); }

    // Lowers the flag without applying it (one-shot requests of a loop that ends).
    void lower() noexcept { m_Raised.store(false, std::memory_order_release); }

private:
    static int64_t now() noexcept {
        using std::chrono::nanoseconds;
        return std::chrono::duration_cast<nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    std::atomic<bool> m_Raised{false};
    static inline std::atomic<int64_t> s_LastRaise{0};
};

static_assert(sizeof(ChangeFlag) == 1);
static_assert(std::atomic<bool>::is_always_lock_free);

// The light index of one light kind: the position in its list of the light that
// was edited last (0 at start), and beside it one edited bit per light, so that
// edits of several lights of one kind within one pass all reach the renderer.
// Lights from kTrackedLights on have no bit of their own; an edit of one marks
// the kind as needing a reload of its whole list.
class LightEditIndex {
public:
    static constexpr int32_t kTrackedLights = 64;

    LightEditIndex() = default;
    LightEditIndex(const LightEditIndex&) = delete;
    LightEditIndex& operator=(const LightEditIndex&) = delete;

    // GUI thread: light `index` of the kind was edited (its record already written).
    void store(int32_t index) noexcept {
        if (index >= 0 && index < kTrackedLights) {
            m_Edited.fetch_or(uint64_t{1} << index, std::memory_order_release);
        } else {
            m_Untracked.store(true, std::memory_order_release);
        }
        m_Index.store(index, std::memory_order_release);
    }

    // The index stored last.
    int32_t load() const noexcept { return m_Index.load(std::memory_order_acquire); }

    // Render loop: calls `update(index)` for every light stored since the last take,
    // in increasing index order, and forgets them. When a light without a bit of
    // its own was stored, it forgets them without calling `update` and answers
    // false: the caller then reloads the whole list.
    template <class UpdateLight>
    bool takeEdited(UpdateLight&& update) {
        const bool untracked = m_Untracked.exchange(false, std::memory_order_acq_rel);
        uint64_t edited = m_Edited.exchange(0, std::memory_order_acq_rel);
        if (untracked) return false;
        while (edited != 0) {
            const int index = std::countr_zero(edited);
            edited &= edited - 1;
            update(static_cast<int32_t>(index));
        }
        return true;
    }

    // Render loop: forgets the edited lights (the whole list is being reloaded).
    void clearEdited() noexcept {
        m_Untracked.store(false, std::memory_order_release);
        m_Edited.store(0, std::memory_order_release);
    }

private:
    std::atomic<int32_t> m_Index{0};
    std::atomic<uint64_t> m_Edited{0};
    std::atomic<bool> m_Untracked{false};
};

// One light kind in the flag phase of a render loop. When the list flag is raised,
// both flags and the edited lights are taken and `reloadList()` runs once; the
// single-light updates are skipped. Otherwise, when the edit flag is raised,
// `updateLight(index)` runs for every edited light (or `reloadList()` when a light
// without a bit of its own was edited). Answers true when either flag was raised:
// the loop then restarts accumulation.
template <class ReloadList, class UpdateLight>
bool applyLightFlags(ChangeFlag& listChanged, ChangeFlag& changed, LightEditIndex& index,
                     ReloadList&& reloadList, UpdateLight&& updateLight) {
    if (listChanged.take()) {
        changed.take();
        index.clearEdited();
        reloadList();
        return true;
    }
    if (changed.take()) {
        if (!index.takeEdited(updateLight)) reloadList();
        return true;
    }
    return false;
}

}  // namespace MorvaneGUI
