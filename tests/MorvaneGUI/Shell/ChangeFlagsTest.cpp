// The change-flag block: what a render-loop pass applies, which topics restart
// accumulation, the light-list rule with its per-light edit bits, the one-shot
// requests a finished loop drops, and edits racing with the loop.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MorvaneGUI/Utility/StatusObjects.h"

using namespace MorvaneGUI;

namespace {

bool isLightFlag(const ChangeFlagInfo& info) {
    const std::string name = info.name;
    return name.find("Light") != std::string::npos && name != "m_LightSwitchesChanged" &&
           name.find("Environment") == std::string::npos;
}

}  // namespace

TEST(ChangeFlags, FreshBlockIsDownAndAFirstPassAppliesNothing) {
    RenderingStatus status;
    int updates = 0;
    for (const ChangeFlagInfo& info : kChangeFlags) {
        EXPECT_FALSE((status.*info.flag).isRaised()) << info.name;
        EXPECT_FALSE(status.apply(info.flag, [&] { ++updates; })) << info.name;
    }
    const auto count = [&](int32_t) { ++updates; };
    EXPECT_FALSE(status.applyPointLights([&] { ++updates; }, count));
    EXPECT_FALSE(status.applyDirectionalLights([&] { ++updates; }, count));
    EXPECT_FALSE(status.applyQuadAreaLights([&] { ++updates; }, count));
    EXPECT_EQ(updates, 0);
    EXPECT_FALSE(status.m_ResetAccumulation.isRaised());
    EXPECT_EQ(status.m_PointLightIndex.load(), 0);
    EXPECT_EQ(status.m_DirectionalLightIndex.load(), 0);
    EXPECT_EQ(status.m_QuadAreaLightIndex.load(), 0);
}

// Every topic but the exposure restarts accumulation; the requests (and the
// exposure) never do. The requests are exactly the ones a finished loop drops.
TEST(ChangeFlags, TableMarksRestartsAndRequests) {
    const std::set<std::string> requests{
        "m_GenerateCommonData", "m_SaveTrajectory",        "m_VolumeFileDropped",
        "m_SaveMask1",          "m_SaveMask2",             "m_CreateGeneratedVolume",
        "m_DestroyGeneratedVolume", "m_UpdateRadianceFromGBuffers", "m_SaveRenderedBuffers"};
    const std::set<std::string> keepSamples{"m_GenerateCommonData",   "m_ResetAccumulation",
                                            "m_ExposureChanged",      "m_SaveTrajectory",
                                            "m_SaveMask1",            "m_SaveMask2",
                                            "m_CreateGeneratedVolume", "m_DestroyGeneratedVolume",
                                            "m_UpdateRadianceFromGBuffers", "m_SaveRenderedBuffers"};
    std::set<std::string> names;
    for (const ChangeFlagInfo& info : kChangeFlags) {
        EXPECT_TRUE(names.insert(info.name).second) << "listed twice: " << info.name;
        EXPECT_EQ(info.oneShot, requests.count(info.name) == 1) << info.name;
        EXPECT_EQ(info.restarts, keepSamples.count(info.name) == 0) << info.name;
    }
    EXPECT_EQ(kChangeFlagCount, 46u);
    EXPECT_EQ(names.count("m_FilmExposureChanged"), 0u);
}

// apply() lowers the flag before the update runs, so an edit landing during the
// update stays raised for the next pass; it restarts as the table says.
TEST(ChangeFlags, ApplyTakesBeforeTheUpdateAndRestartsAsTabled) {
    for (const ChangeFlagInfo& info : kChangeFlags) {
        if (info.flag == &RenderingStatus::m_ResetAccumulation) continue;
        RenderingStatus status;
        (status.*info.flag).raise();
        bool downDuringUpdate = false;
        const bool applied = status.apply(info.flag, [&] {
            downDuringUpdate = !(status.*info.flag).isRaised();
            (status.*info.flag).raise();  // the user edits again meanwhile
        });
        EXPECT_TRUE(applied) << info.name;
        EXPECT_TRUE(downDuringUpdate) << info.name;
        EXPECT_TRUE((status.*info.flag).isRaised()) << info.name;
        EXPECT_EQ(status.m_ResetAccumulation.isRaised(), info.restarts) << info.name;
    }
}

TEST(ChangeFlags, EndedLoopDropsRequestsAndKeepsTopics) {
    RenderingStatus status;
    for (const ChangeFlagInfo& info : kChangeFlags) (status.*info.flag).raise();
    status.raiseQuadAreaLightEdit(2);

    status.clearOneShotRequests();

    for (const ChangeFlagInfo& info : kChangeFlags) {
        EXPECT_EQ((status.*info.flag).isRaised(), !info.oneShot) << info.name;
    }
    std::vector<int32_t> updated;
    EXPECT_TRUE(status.applyQuadAreaLights([] {}, [&](int32_t i) { updated.push_back(i); }));
    EXPECT_TRUE(updated.empty()) << "the list flag stayed raised, so the list reloads";
}

// The light-list rule for each of the three kinds: the list flag wins and drops
// the single edits; otherwise every light edited since the last pass is updated.
TEST(ChangeFlags, LightKindsApplyListFirstAndEveryEditedLight) {
    struct Kind {
        const char* name;
        void (RenderingStatus::*raiseEdit)(int32_t);
        ChangeFlag RenderingStatus::*listFlag;
        ChangeFlag RenderingStatus::*editFlag;
        LightEditIndex RenderingStatus::*index;
    };
    const Kind kinds[] = {
        {"point", &RenderingStatus::raisePointLightEdit, &RenderingStatus::m_PointLightListChanged,
         &RenderingStatus::m_PointLightChanged, &RenderingStatus::m_PointLightIndex},
        {"directional", &RenderingStatus::raiseDirectionalLightEdit, &RenderingStatus::m_DirectionalLightListChanged,
         &RenderingStatus::m_DirectionalLightChanged, &RenderingStatus::m_DirectionalLightIndex},
        {"quad", &RenderingStatus::raiseQuadAreaLightEdit, &RenderingStatus::m_QuadAreaLightListChanged,
         &RenderingStatus::m_QuadAreaLightChanged, &RenderingStatus::m_QuadAreaLightIndex},
    };
    struct Case {
        const char* name;
        std::vector<int32_t> editsBefore;  // edits, then the list flag when listRaised
        bool listRaised;
        std::vector<int32_t> editsAfter;   // edits after the list flag
        std::vector<int32_t> updated;      // expected single-light updates
        int reloads;
        int32_t lastIndex;
    };
    const Case cases[] = {
        {"two lights in one pass", {3, 0}, false, {}, {0, 3}, 0, 0},
        {"one light twice", {4, 4}, false, {}, {4}, 0, 4},
        {"list and single edit", {1}, true, {}, {}, 1, 1},
        {"single edit after the list flag", {}, true, {2}, {}, 1, 2},
        {"light without an edit bit", {1, LightEditIndex::kTrackedLights}, false, {}, {}, 1,
         LightEditIndex::kTrackedLights},
        {"highest tracked light", {LightEditIndex::kTrackedLights - 1}, false, {},
         {LightEditIndex::kTrackedLights - 1}, 0, LightEditIndex::kTrackedLights - 1},
    };
    const auto applyKind = [](RenderingStatus& status, const Kind& kind, auto&& reload, auto&& update) {
        if (kind.listFlag == &RenderingStatus::m_PointLightListChanged) return status.applyPointLights(reload, update);
        if (kind.listFlag == &RenderingStatus::m_DirectionalLightListChanged)
            return status.applyDirectionalLights(reload, update);
        return status.applyQuadAreaLights(reload, update);
    };
    for (const Kind& kind : kinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
            RenderingStatus status;
            for (int32_t i : c.editsBefore) (status.*kind.raiseEdit)(i);
            if (c.listRaised) (status.*kind.listFlag).raise();
            for (int32_t i : c.editsAfter) (status.*kind.raiseEdit)(i);

            std::vector<int32_t> updated;
            int reloads = 0;
            const auto reload = [&] { ++reloads; };
            const auto update = [&](int32_t i) { updated.push_back(i); };
            EXPECT_TRUE(applyKind(status, kind, reload, update));
            EXPECT_EQ(updated, c.updated);
            EXPECT_EQ(reloads, c.reloads);
            EXPECT_EQ((status.*kind.index).load(), c.lastIndex);
            EXPECT_FALSE((status.*kind.listFlag).isRaised());
            EXPECT_FALSE((status.*kind.editFlag).isRaised());
            EXPECT_TRUE(status.m_ResetAccumulation.isRaised());

            // Nothing carries over into the next pass.
            status.m_ResetAccumulation.take();
            EXPECT_FALSE(applyKind(status, kind, reload, update));
            EXPECT_EQ(updated, c.updated);
            EXPECT_EQ(reloads, c.reloads);
            EXPECT_FALSE(status.m_ResetAccumulation.isRaised());
        }
    }
    // The kinds are independent.
    RenderingStatus status;
    status.raisePointLightEdit(1);
    EXPECT_FALSE(status.applyDirectionalLights([] {}, [](int32_t) {}));
    EXPECT_FALSE(status.applyQuadAreaLights([] {}, [](int32_t) {}));
    EXPECT_TRUE(status.m_PointLightChanged.isRaised());
    for (const ChangeFlagInfo& info : kChangeFlags) {
        if (!isLightFlag(info)) {
            EXPECT_FALSE((status.*info.flag).isRaised()) << info.name;
        }
    }
}

// An edit that lands while the loop updates or reloads that kind is applied again
// in the next pass.
TEST(ChangeFlags, LightEditDuringTheApplyIsKeptForTheNextPass) {
    RenderingStatus status;
    std::vector<int32_t> updated;
    int reloads = 0;
    bool dragging = true;
    const auto reload = [&] { ++reloads; };
    const auto update = [&](int32_t i) {
        updated.push_back(i);
        if (dragging) status.raisePointLightEdit(i);  // the user drags on
    };
    status.raisePointLightEdit(2);
    status.applyPointLights(reload, update);
    dragging = false;
    status.applyPointLights(reload, update);
    EXPECT_EQ(updated, (std::vector<int32_t>{2, 2}));

    status.m_PointLightListChanged.raise();
    status.applyPointLights(
        [&] {
            ++reloads;
            status.raisePointLightEdit(4);
        },
        update);
    status.applyPointLights(reload, update);
    EXPECT_EQ(updated, (std::vector<int32_t>{2, 2, 4}));
    EXPECT_EQ(reloads, 1);
    EXPECT_FALSE(status.m_PointLightChanged.isRaised());
}

// A GUI thread edits while a loop thread applies: once both stop, the renderer
// holds the last value of every light and of a plain topic. An edit that landed
// while the loop applied its kind must not be lost.
TEST(ChangeFlags, EditsRacingWithTheLoopAreNeverLost) {
    constexpr int kLights = 5;
    constexpr int kEdits = 200000;
    RenderingStatus status;
    std::atomic<int> lightValue[kLights] = {};
    std::atomic<int> exposure{0};
    int appliedLight[kLights] = {};
    int appliedExposure = 0;
    std::atomic<bool> editing{true};

    const auto pass = [&] {
        status.applyPointLights(
            [&] {
                for (int i = 0; i < kLights; ++i) appliedLight[i] = lightValue[i].load(std::memory_order_relaxed);
            },
            [&](int32_t i) { appliedLight[i] = lightValue[i].load(std::memory_order_relaxed); });
        status.apply(&RenderingStatus::m_ExposureChanged,
                     [&] { appliedExposure = exposure.load(std::memory_order_relaxed); });
    };
    std::thread loop([&] {
        while (editing.load()) pass();
        pass();  // the pass after the last edit
    });
    for (int n = 1; n <= kEdits; ++n) {
        const int light = (n * 7) % kLights;
        lightValue[light].store(n, std::memory_order_relaxed);
        if (n % 1000 == 0) {
            status.m_PointLightListChanged.raise();
        } else {
            status.raisePointLightEdit(light);
        }
        exposure.store(n, std::memory_order_relaxed);
        status.m_ExposureChanged.raise();
    }
    editing.store(false);
    loop.join();

    for (int i = 0; i < kLights; ++i) EXPECT_EQ(appliedLight[i], lightValue[i].load()) << "light " << i;
    EXPECT_EQ(appliedExposure, kEdits);
}
