/*
 * Checks the GPU query helpers over a device layer whose faults can be planned: the error text and
 * check, the text fields made from one device record, listing and printing every device, and
 * memory figures in megabytes. FaultPlanScope sets a plan for one block and clears it on exit, so
 * no plan reaches the next test. Tests without a plan read device 0 from the layer first and
 * compare against that record. All output goes to stdout, which is captured and split into lines.
 */
#include "MorvaneAlgorithm/Utility/GpuInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using namespace MorvaneAlgorithm;

namespace {

// The destructor clears the plan even when an ASSERT leaves the block early.
struct FaultPlanScope {
    explicit FaultPlanScope(const DevFaultPlan& plan) { devSetFaultPlan(plan); }
    ~FaultPlanScope() { devClearFaultPlan(); }
};

// Splits on newlines and drops them, so expected lines are written without a trailing "\n".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    return result;
}

// Standard ANSI escapes: the error prefix is bold red and the heading bold blue, each followed by
// a reset.
const std::string kRedError = "\x1b[1;31mError: \x1b[0m";
const std::string kHeading = "\x1b[1;34mCuda Support Devices\x1b[m";

}  // namespace

TEST(GpuInfo, ErrorLineForm) {
    EXPECT_EQ(FormatCudaError(DevError::MemoryAllocation, "MorvaneAlgorithm/Volume/Volume", 42),
              "out of memory in MorvaneAlgorithm/Volume/Volume at line 42");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(CheckCudaError(DevError::Success, "A/B", 1));
    // Success returns true and prints nothing; a failure prints the red prefix and the formatted
    // line, then returns false.
    EXPECT_FALSE(CheckCudaError(DevError::InvalidValue, "A/B", 7));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kRedError + "invalid argument in A/B at line 7\n");
}

TEST(GpuInfo, RecordTexts) {
    DevDeviceProp prop{};
    std::snprintf(prop.name, sizeof(prop.name), "%s", "Test Device");
    prop.major = 8;
    prop.minor = 6;
    prop.clockRate = 1695000;
    prop.totalGlobalMem = 8589934591ull;  // one byte short of 8 GiB
    // 65536 bytes / 1024 = 64KB.
    prop.totalConstMem = 65536;
    prop.multiProcessorCount = 12;
    const GpuDeviceInfo info = MakeGpuDeviceInfo(prop);
    EXPECT_EQ(info.gpuName, "Test Device");
    EXPECT_EQ(info.computeCapability, "8.6");
    // The clock rate is kept as the raw number, with no unit.
    EXPECT_EQ(info.coreClock, "1695000");
    EXPECT_EQ(info.globalMemory, "7GB");
    EXPECT_EQ(info.constantMemory, "64KB");
    EXPECT_EQ(info.multiprocessors, "12");
}

TEST(GpuInfo, ListsAndPrintsTheLayersDevice) {
    DevDeviceProp prop{};
    ASSERT_EQ(devGetDeviceProperties(&prop, 0), DevError::Success);
    // Three stale entries to start with; after two calls there is one entry, so each call clears
    // the list before filling it.
    std::vector<GpuDeviceInfo> list(3);
    GetGpuDeviceInfo(list);
    GetGpuDeviceInfo(list);  // a second call replaces the entries
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].gpuName, prop.name);
    EXPECT_EQ(list[0].computeCapability, "8.6");
    EXPECT_EQ(list[0].multiprocessors, std::to_string(prop.multiProcessorCount));

    testing::internal::CaptureStdout();
    PrintGpuDevices();
    const std::vector<std::string> out = lines(testing::internal::GetCapturedStdout());
    // The print layout is the heading, then per device a "GPU sequence i" line and six indented
    // fields, seven lines each.
    const std::vector<std::string> expected = {
        kHeading,
        "GPU sequence 0",
        std::string("  GPU name ") + prop.name,
        "  Compute capability 8.6",
        "  Clock rate " + std::to_string(prop.clockRate),
        "  Total global memory " + std::to_string(prop.totalGlobalMem >> 30) + "GB",
        "  Total constant memory 64KB",
        "  Multiprocessor count " + std::to_string(prop.multiProcessorCount),
    };
    EXPECT_EQ(out, expected);
}

TEST(GpuInfo, NoDevice) {
    DevFaultPlan plan;
    plan.noDevice = true;
    FaultPlanScope scope(plan);
    testing::internal::CaptureStdout();
    PrintGpuDevices();
    std::vector<GpuDeviceInfo> list(2);
    GetGpuDeviceInfo(list);
    const std::vector<std::string> out = lines(testing::internal::GetCapturedStdout());
    // The list is emptied even when no device is found.
    EXPECT_TRUE(list.empty());
    // The heading is printed before the failing count query, then one error line from the print
    // and one from the listing.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], kHeading);
    for (int i : {1, 2}) {
        // rfind(..., 0) == 0 is a prefix test; the line number after it is left open.
        EXPECT_EQ(out[i].rfind(kRedError + "no device available in MorvaneAlgorithm/Utility/Common at line ", 0), 0u)
            << out[i];
    }
}

TEST(GpuInfo, UnreadableDeviceIsSkippedAndTheNextKeepsItsIndex) {
    DevFaultPlan plan;
    // Three devices, and the properties of device 1 cannot be read.
    plan.deviceCount = 3;
    plan.unreadableDevice = 1;
    FaultPlanScope scope(plan);
    testing::internal::CaptureStdout();
    std::vector<GpuDeviceInfo> list;
    GetGpuDeviceInfo(list);
    PrintGpuDevices();
    const std::vector<std::string> out = lines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(list.size(), 2u);
    std::vector<std::string> sequences, errors;
    for (const std::string& l : out) {
        if (l.rfind("GPU sequence ", 0) == 0) sequences.push_back(l);
        if (l.rfind(kRedError + "invalid device ordinal in ", 0) == 0) errors.push_back(l);
    }
    // Numbering follows the device ordinal, not the position in the list, so the skipped device
    // leaves a gap.
    EXPECT_EQ(sequences, (std::vector<std::string>{"GPU sequence 0", "GPU sequence 2"}));
    EXPECT_EQ(errors.size(), 2u);  // one from the list, one from the print
    // 2 error lines + 1 heading + 7 lines for each of 2 devices = 17.
    EXPECT_EQ(out.size(), 2u + 1u + 7u * 2u);  // two error lines, the heading, two devices
}

TEST(GpuInfo, MemoryFigures) {
    {
        DevFaultPlan plan;
        plan.overrideMemInfo = true;
        // 1 GiB free of 4 GiB gives free 1024 MB and total 4096 MB, and used = total - free = 3072
        // MB.
        plan.memFree = 1073741824ull;
        plan.memTotal = 4294967296ull;
        FaultPlanScope scope(plan);
        float used = -1, freeMB = -1, total = -1;
        GetGpuMemoryInfo(used, freeMB, total);
        EXPECT_EQ(used, 3072.0f);
        EXPECT_EQ(freeMB, 1024.0f);
        EXPECT_EQ(total, 4096.0f);
    }
    {
        DevFaultPlan plan;
        plan.noDevice = true;
        FaultPlanScope scope(plan);
        float used = -1, freeMB = -1, total = -1;
        testing::internal::CaptureStdout();
        GetGpuMemoryInfo(used, freeMB, total);
        const std::string out = testing::internal::GetCapturedStdout();
        // The device error is wrapped in an "Algorithm-Error" prefix and names the memory query
        // that failed.
        EXPECT_EQ(out.rfind("\x1b[1;31mAlgorithm-Error: \x1b[0mError: cudaMemGetInfo fails, no device available in "
                            "MorvaneAlgorithm/Utility/Common at line ",
                            0),
                  0u)
            << out;
        // On failure all three outputs are set to 0 rather than left at -1.
        EXPECT_EQ(used, 0.0f);
        EXPECT_EQ(freeMB, 0.0f);
        EXPECT_EQ(total, 0.0f);
    }
    // With no plan the layer's own figures are used, and used plus free must still add up to
    // total.
    float used = 0, freeMB = 0, total = 0;
    GetGpuMemoryInfo(used, freeMB, total);
    EXPECT_GT(total, 0.0f);
    EXPECT_FLOAT_EQ(used + freeMB, total);
}
