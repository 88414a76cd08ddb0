// The process-wide reports: memory rows from the kernel's process status, the
// device memory rows (also when the device query fails), the device list and the
// library list, as the launcher's tree receives them.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Utility/GpuInfo.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/StatusReports.h"
#include "support/LogCapture.h"

using namespace MorvaneGUI;

namespace {

// One recorded setDataChanged call, as its first five arguments in the order the signal passes
// them.
struct Row {
    QString group, name, value, unit, icon;
};

// Turns each call the spy recorded into a Row, reading arguments 0 to 4 as strings and keeping the
// order of the calls.
std::vector<Row> rowsOf(const QSignalSpy& spy) {
    std::vector<Row> rows;
    for (const QList<QVariant>& args : spy) {
        rows.push_back({args[0].toString(), args[1].toString(), args[2].toString(), args[3].toString(),
                        args[4].toString()});
    }
    return rows;
}

// Restores normal device behaviour when a test ends.
struct FaultPlan {
    // The plan takes effect as soon as the object exists. Because clearing happens in the
    // destructor, it also runs when an ASSERT ends the test early.
    explicit FaultPlan(const DevFaultPlan& plan) { devSetFaultPlan(plan); }
    ~FaultPlan() { devClearFaultPlan(); }
};

// One mebibyte, 1,048,576 bytes; the device figures in the plans below are whole mebibytes.
constexpr size_t kMiB = size_t{1} << 20;

}  // namespace

// Each kB figure becomes bytes by multiplying by 1024, so VmRSS 10000 kB gives 10,240,000 resident
// bytes. The four fields come from VmRSS, VmHWM, VmSize and VmPeak in that order. A key counts
// only at the start of a line, and a figure with no number or without the kB unit leaves its field
// at 0.
TEST(StatusReports, ParsesTheProcessStatusText) {
    struct Case {
        const char* name;
        const char* text;
        ProcessMemoryCounters expected;
    };
    const Case cases[] = {
        {"all four",
         "Name:\tmorvane\nVmPeak:\t  300000 kB\nVmSize:\t  200000 kB\nVmLck:\t       0 kB\n"
         "VmHWM:\t   20000 kB\nVmRSS:\t   10000 kB\nThreads:\t9\n",
         {10000u * 1024, 20000u * 1024, 200000u * 1024, 300000u * 1024}},
        {"missing lines stay 0", "VmRSS:\t 8 kB\n", {8u * 1024, 0, 0, 0}},
        {"key inside another line is no key", "XVmRSS:\t 8 kB\nRssVmHWM: 9 kB\n", {}},
        {"malformed figures stay 0", "VmRSS:\t abc kB\nVmHWM:\t 12\nVmSize:\t 12 MB\nVmPeak:\t\n", {}},
        {"empty text", "", {}},
    };
    // Every field is compared on its own and tagged with the case name, so a failure says which
    // text and which counter disagree.
    for (const Case& c : cases) {
        const ProcessMemoryCounters got = parseProcessMemory(c.text);
        EXPECT_EQ(got.residentBytes, c.expected.residentBytes) << c.name;
        EXPECT_EQ(got.peakResidentBytes, c.expected.peakResidentBytes) << c.name;
        EXPECT_EQ(got.virtualBytes, c.expected.virtualBytes) << c.name;
        EXPECT_EQ(got.peakVirtualBytes, c.expected.peakVirtualBytes) << c.name;
    }
}

TEST(StatusReports, MemoryRowsInOrderWithTheirUnits) {
    QSignalSpy spy(&g_GuiStatus, &GuiStatus::setDataChanged);
    // CPU counters are bytes shown as MB of a million bytes to six significant digits: 123456789
    // gives 123.457, 5000000000 gives 5000 (kept past 32 bits) and 1 gives 1e-06. The GPU
    // arguments are used, free and total MB. GB is MB / 1024, and the use rate is used / total,
    // 6144 / 8192 = 75.
    publishMemoryUse({123456789, 987654321, 5000000000, 1}, 6144.0f, 2048.0f, 8192.0f);

    const std::vector<Row> rows = rowsOf(spy);
    const std::vector<std::vector<QString>> expected{
        {"CPU Memory Use", "WorkingSetSize", "123.457", "MB"},
        {"CPU Memory Use", "PeakWorkingSetSize", "987.654", "MB"},
        {"CPU Memory Use", "PagefileUsage", "5000", "MB"},
        {"CPU Memory Use", "PeakPagefileUsage", "1e-06", "MB"},
        {"GPU Memory Use", "Total Memory", "8192 (8)", "MB (GB)"},
        {"GPU Memory Use", "Used Memory", "6144 (6)", "MB (GB)"},
        {"GPU Memory Use", "Free Memory", "2048 (2)", "MB (GB)"},
        {"GPU Memory Use", "Use Rate", "75", "%"},
    };
    // Stops here on a wrong count, so the loop never indexes past either vector.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(QStringList({rows[i].group, rows[i].name, rows[i].value, rows[i].unit}),
                  QStringList(expected[i].begin(), expected[i].end()));
        EXPECT_TRUE(rows[i].icon.isEmpty());
    }
}

// The real report: this process's figures and the device's memory.
TEST(StatusReports, ReportMemoryUseReadsThisProcess) {
    // Free 1536 MiB of 2048 gives used 512 MiB, shown as 512 (0.5), and a use rate of 512 / 2048 =
    // 25.
    const FaultPlan plan(DevFaultPlan{.overrideMemInfo = true, .memFree = 1536 * kMiB, .memTotal = 2048 * kMiB});
    QSignalSpy spy(&g_GuiStatus, &GuiStatus::setDataChanged);
    reportMemoryUse();

    const std::vector<Row> rows = rowsOf(spy);
    ASSERT_EQ(rows.size(), 8u);
    // Each CPU figure must parse as a number, since its exact value depends on this process.
    bool ok[4] = {};
    const double resident = rows[0].value.toDouble(&ok[0]);
    const double peakResident = rows[1].value.toDouble(&ok[1]);
    const double virtualSize = rows[2].value.toDouble(&ok[2]);
    const double peakVirtual = rows[3].value.toDouble(&ok[3]);
    for (bool b : ok) EXPECT_TRUE(b);
    EXPECT_GT(resident, 1.0) << "a Qt test program holds more than a megabyte";
    // A peak may be up to 0.1% below the current figure and still pass.
    EXPECT_GE(peakResident, resident * 0.999);
    EXPECT_GE(virtualSize, resident);
    EXPECT_GE(peakVirtual, virtualSize * 0.999);
    EXPECT_EQ(rows[4].value, "2048 (2)");
    EXPECT_EQ(rows[5].value, "512 (0.5)");
    EXPECT_EQ(rows[6].value, "1536 (1.5)");
    EXPECT_EQ(rows[7].value, "25");
}

// A failed device query logs its error and shows a use rate of 0 instead of the
// result of dividing by a total of 0.
TEST(StatusReports, FailedDeviceQueryShowsZeroUseRate) {
    const FaultPlan plan(DevFaultPlan{.noDevice = true});
    QSignalSpy spy(&g_GuiStatus, &GuiStatus::setDataChanged);
    const auto log = MorvaneTest::CaptureLog([] { reportMemoryUse(); });

    ASSERT_EQ(log.errors.size(), 1u);
    // rfind from position 0 can only match at the start, so this checks that the message begins
    // with the prefix.
    EXPECT_EQ(log.errors[0].rfind("Error: cudaMemGetInfo fails, ", 0), 0u) << log.errors[0];
    const std::vector<Row> rows = rowsOf(spy);
    ASSERT_EQ(rows.size(), 8u);
    // With no device the total is 0, so the row reads 0 (0).
    EXPECT_EQ(rows[4].value, "0 (0)");
    EXPECT_EQ(rows[7].name, "Use Rate");
    EXPECT_EQ(rows[7].value, "0");
}

TEST(StatusReports, GpuInfoGivesSixRowsPerDevice) {
    // Two devices. The expected values are built from device 0's properties, and both groups are
    // compared with them.
    const FaultPlan plan(DevFaultPlan{.deviceCount = 2});
    DevDeviceProp prop{};
    ASSERT_EQ(devGetDeviceProperties(&prop, 0), DevError::Success);
    const MorvaneAlgorithm::GpuDeviceInfo info = MorvaneAlgorithm::MakeGpuDeviceInfo(prop);

    QSignalSpy spy(&g_GuiStatus, &GuiStatus::setDataChanged);
    const auto log = MorvaneTest::CaptureLog([] { reportGpuInfo(); });

    EXPECT_NE(log.text.find("Cuda Support Devices"), std::string::npos);
    const std::vector<Row> rows = rowsOf(spy);
    // Six rows for each of the two devices, GPU[0] first.
    ASSERT_EQ(rows.size(), 12u);
    const char* names[] = {"GPU name",           "Compute capability",    "Clock rate",
                           "Total global memory", "Total constant memory", "Multiprocessor count"};
    const std::string values[] = {info.gpuName,      info.computeCapability, info.coreClock,
                                  info.globalMemory, info.constantMemory,    info.multiprocessors};
    for (size_t i = 0; i < rows.size(); ++i) {
        // Row i belongs to device i / 6 and is its (i % 6)th field.
        EXPECT_EQ(rows[i].group, i < 6 ? "GPU[0]" : "GPU[1]");
        EXPECT_EQ(rows[i].name, names[i % 6]);
        EXPECT_EQ(rows[i].value.toStdString(), values[i % 6]);
        EXPECT_TRUE(rows[i].unit.isEmpty() && rows[i].icon.isEmpty());
    }
}

TEST(StatusReports, NoDeviceGivesNoGpuRows) {
    const FaultPlan plan(DevFaultPlan{.noDevice = true});
    QSignalSpy spy(&g_GuiStatus, &GuiStatus::setDataChanged);
    // The log is captured only to keep it out of the output; nothing in it is checked.
    MorvaneTest::CaptureLog([] { reportGpuInfo(); });
    EXPECT_EQ(spy.count(), 0);
}

TEST(StatusReports, ThirdPartyLibsInOrder) {
    QSignalSpy spy(&g_GuiStatus, &GuiStatus::setDataChanged);
    reportThirdPartyLibs();
    QStringList names;
    // Had no row been published, names would be empty and the last check would fail, so the
    // per-row checks cannot pass on nothing.
    for (const Row& row : rowsOf(spy)) {
        EXPECT_EQ(row.group, "Third-Party Libs");
        EXPECT_TRUE(row.value.startsWith("https://")) << row.value.toStdString();
        names << row.name;
    }
    EXPECT_EQ(names, QStringList({"Qt 6", "OpenEXR", "Zlib", "GDCM", "Stb", "Assimp"}));
}
