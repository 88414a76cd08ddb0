// The volume-data tool window on a display: the life cycle the launcher drives
// (open, confirmed close, deferred release, open again) with a slice on show; its
// close question is tested with the other tool windows.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTest>

#include <vector>

#include "MorvaneGUI/Tool_MedicalImage/ProcessVolumeDockWidget.h"
#include "MorvaneGUI/Tool_MedicalImage/VolumeDataPresentDockWidget.h"
#include "MorvaneGUI/Tool_MedicalImage/VolumeDataProcessMainWindow.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Tool_MedicalImage/VolumeToolTestSupport.h"

using namespace MorvaneGUI;
using MorvaneTest::ShownBox;

// The launcher keeps one volume tool: it opens one, releases it with deferred
// deletion from windowClosed(), and may then open a new one.
TEST(VolumeDataProcessMainWindow, ReleasedAfterAConfirmedCloseAndOpenedAgain) {
    MorvaneTest::BoxRecorder recorder;
    QPointer<VolumeDataProcessMainWindow> open;
    bool isOpen = false;
    const auto runVolumeDataProcess = [&] {
        if (isOpen) return;
        open = new VolumeDataProcessMainWindow;
        open->show();
        QObject::connect(open.data(), &VolumeDataProcessMainWindow::windowClosed, [&] {
            isOpen = false;
            open->deleteLater();
        });
        isOpen = true;
    };

    runVolumeDataProcess();
    QPointer<VolumeDataProcessMainWindow> first = open;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first.data()));
    // A slice is on show when the window goes.
    std::vector<uchar> pixels(8 * 8 * 4, 255);
    emit first->m_ProcessDock->setDisplayImage(pixels.data(), 8, 8, 4, 1.0f, 1.0f);

    recorder.answer = QMessageBox::No;
    first->close();
    runVolumeDataProcess();
    EXPECT_EQ(open.data(), first.data()) << "a second window opened beside the first";

    recorder.answer = QMessageBox::Yes;
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    runVolumeDataProcess();
    ASSERT_FALSE(open.isNull());
    emit g_VolumeProcessStatus.setDataChanged(QStringLiteral("Volume Resolution"), QStringLiteral("Res-Z"),
                                              QStringLiteral("93"));
    EXPECT_EQ(MorvaneTest::TreeValue(*open->m_PresentDock->m_DataTree, "Volume Resolution", "Res-Z"), "93");
    delete open.data();
}
