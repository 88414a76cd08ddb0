#pragma once
// The frame every settings dock shares: a dock with its own style sheet whose
// widget is a resizable scroll area; the scroll area's inner widget is painted
// "#353535" and carries the dock's controls in a top-aligned layout with spacing 10.
#include <QDockWidget>

class QGridLayout;
class QScrollArea;

namespace MorvaneGUI {

// Features of the display window's docks and of the tool windows' docks.
inline constexpr QDockWidget::DockWidgetFeatures kDisplayDockFeatures =
    QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;
inline constexpr QDockWidget::DockWidgetFeatures kToolDockFeatures = QDockWidget::DockWidgetMovable;

// Makes a resizable scroll area of minimum width 300 the dock's widget and returns
// its inner widget, painted "#353535" (window colour of every colour group,
// background filled). The dock fills its background too. The caller gives the
// inner widget its layout.
QWidget* installSettingsScrollArea(QDockWidget* dock);

// The whole frame: window title, minimum width 220, the style sheet read from
// `styleSheetPath` (e.g. "Resources/qss/LightDockWidget.qss"), the given features, the scroll area above
// and, on its inner widget, a top-aligned grid layout of spacing 10, which is
// returned for the dock's controls.
QGridLayout* buildSettingsDockFrame(QDockWidget* dock, const QString& title, const QString& styleSheetPath,
                                    QDockWidget::DockWidgetFeatures features);

}  // namespace MorvaneGUI
