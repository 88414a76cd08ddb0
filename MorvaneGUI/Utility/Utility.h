#pragma once
// Setter widgets: the small labelled editors every panel and tool window is built
// from. Each is a group box whose first column is a push button with the setter's
// name (the choice setters show option labels instead) and which reports the
// user's edit through one signal. The controls are public members held by value:
// owners reach them directly, set a setter's initial value first and connect its
// signal afterwards, so building a panel reports nothing. From then on a setter
// reports every change of its shown value, also one made from code.
//
// Numeric spin boxes keep Qt's default of two decimals, so every value that passes
// through one is rounded to hundredths.
//
// The spin boxes, sliders and lists of the setters change their value by the
// mouse wheel only when the user gave them the focus (a click, or Tab); the wheel
// gives no focus, and over an unfocused control it goes on to the parents, so a
// dock full of setters scrolls under it.
#include <QButtonGroup>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QString>

#include <optional>

#include "MorvaneGUI/Utility/QDoubleSlider.h"
#include "MorvaneGUI/Utility/QRangeSlider.h"

namespace MorvaneGUI {

// A number with a spin box and a slider. The spin box is the single source of the
// value: a slider drag is rounded by the spin box and the slider snaps back to the
// rounded value. The range must lie within +-214748 (the slider's positions are the
// values times 10000).
class FloatSetter : public QGroupBox {
    Q_OBJECT

public:
    // Spin-box step (maximum - minimum) x 0.005.
    FloatSetter(QWidget* parent, const QString& name, float minimum, float maximum);
    // The parent is not used (the owner's layout adopts the setter).
    FloatSetter(QWidget* parent, const QString& name, float minimum, float maximum, float step);

    // Slider, then spin box, then the stored value (unrounded). Emits the rounded
    // value once when the shown value changes.
    void setValue(float v);
    // Shows a value handed to the panel from outside (the pose the render loop
    // holds, the view a reset puts back) as setValue does, but reports nothing.
    // A field the user is in (the spin box has the focus) is never rewritten:
    // the value waits, a later one replacing it, until the edit ends (Return, or
    // the focus leaves), and is shown then, unless the user changed the value
    // after it arrived (what the loop makes of that edit comes later).
    void showValue(float v);

    float m_Value = 0.0f;  // the last value reported
    QGridLayout m_Layout;
    QPushButton m_NameButton;
    QDoubleSlider m_Slider;
    QDoubleSpinBox m_SpinBox;

signals:
    void signal_valueChanged(double value);

private slots:
    void slot_valueChanged(double value);

private:
    void build(const QString& name, float minimum, float maximum, float step);
    void showNow(float v);

    // The value showValue holds back while the user edits, and the value the box
    // had when it arrived.
    struct Waiting {
        float value;
        double over;
    };
    std::optional<Waiting> m_Waiting;
};

// An integer with a spin box and a slider, linked as in FloatSetter.
class IntSetter : public QGroupBox {
    Q_OBJECT

public:
    IntSetter(QWidget* parent, const QString& name, int minimum, int maximum, int step);

    // New range on slider and spin box without any emission, even when the shown
    // value is clamped; the stored value keeps its old content.
    void setRange(int minimum, int maximum);

    int m_Value = 0;
    QGridLayout m_Layout;
    QPushButton m_NameButton;
    QSlider m_Slider;
    QSpinBox m_SpinBox;

signals:
    void signal_valueChanged(int value);

private slots:
    void slot_valueChanged(int value);

private:
    void connectLinks();
    void disconnectLinks();
};

// A range [lower, upper] with a two-handle slider and two spin boxes that can never
// cross: the lower box's maximum is the upper value and the upper box's minimum the
// lower value. The values start at the range bounds.
class DoubleRangeFloatSetter : public QGroupBox {
    Q_OBJECT

public:
    DoubleRangeFloatSetter(QWidget* parent, const QString& name, float minimum, float maximum, float step);

    // New range without any emission; the stored values are not clamped.
    void setRange(float minimum, float maximum);
    // Each emits (lower, upper) through the links when the shown value changes.
    void setLowerValue(float v);
    void setUpperValue(float v);

    float m_LowerValue = 0.0f;
    float m_UpperValue = 0.0f;
    float m_Minimum = 0.0f;
    float m_Maximum = 0.0f;
    QGridLayout m_Layout;
    QPushButton m_NameButton;
    QDoubleSliderDoubleRange m_Slider;
    QDoubleSpinBox m_LowerSpinBox;
    QDoubleSpinBox m_UpperSpinBox;

signals:
    void signal_valueChanged(double lower, double upper);

private slots:
    void slot_lowerValueChanged(double value);
    void slot_upperValueChanged(double value);

private:
    void connectLinks();
    void disconnectLinks();
};

// A colour: a swatch beside the name button, which opens a colour dialog. Every
// colour the user passes through in the dialog is applied and reported at once;
// closing the dialog, by OK or Cancel, keeps the last one.
class RGBSetter : public QGroupBox {
    Q_OBJECT

public:
    // Shows and stores `rgb` (three floats, clamped to [0, 1]); a null pointer
    // gives black. The spare label is added only for a channel count of 3.
    RGBSetter(QWidget* parent, const QString& name, const float* rgb, int channels);

    // Clamps the three components to [0, 1], stores and shows them; no signal.
    void setValue(const float* rgb);

    // Red, green, blue in [0, 1]; the signal hands out a pointer to this array.
    float m_RGB[3] = {0.0f, 0.0f, 0.0f};
    QColor m_Color;
    QGridLayout m_Layout;
    QPushButton m_NameButton;
    QLabel m_Swatch;
    QLabel m_SpareLabel;

signals:
    void signal_valueChanged(const float* color);

private slots:
    void slot_setValue();
    void slot_valueChanged(QColor color);

private:
    void paintSwatch();
    void store(const float* rgb);
};

// A switch: a check box reporting true when checked.
class SingleSelectedSetter : public QGroupBox {
    Q_OBJECT

public:
    SingleSelectedSetter(QWidget* parent, const QString& name, bool checked);

    QGridLayout m_Layout;
    QPushButton m_NameButton;
    QCheckBox m_CheckBox;
    QLabel m_EmptyLabel;

signals:
    void signal_valueChanged(bool checked);

private slots:
    void slot_valueChanged(int state);
};

// One of two options, each a label and a radio button without text. Every click on
// a radio button reports its index, also on the one already checked; setChecked
// from code reports nothing.
class TwoChooseOneSetter : public QGroupBox {
    Q_OBJECT

public:
    TwoChooseOneSetter(QWidget* parent, const QString& first, const QString& second);

    QGridLayout m_Layout;
    QLabel m_Label1;
    QLabel m_Label2;
    QRadioButton m_RadioButton1;
    QRadioButton m_RadioButton2;
    QButtonGroup m_ButtonGroup;

signals:
    void signal_valueChanged(int state);

private slots:
    void on_radioButton1_clicked();
    void on_radioButton2_clicked();
};

// One of three options, as TwoChooseOneSetter.
class ThreeChooseOneSetter : public QGroupBox {
    Q_OBJECT

public:
    ThreeChooseOneSetter(QWidget* parent, const QString& first, const QString& second, const QString& third);

    QGridLayout m_Layout;
    QLabel m_Label1;
    QLabel m_Label2;
    QLabel m_Label3;
    QRadioButton m_RadioButton1;
    QRadioButton m_RadioButton2;
    QRadioButton m_RadioButton3;
    QButtonGroup m_ButtonGroup;

signals:
    void signal_valueChanged(int state);

private slots:
    void on_radioButton1_clicked();
    void on_radioButton2_clicked();
    void on_radioButton3_clicked();
};

// A line of text; owners read the line edit.
class SingleLineTextWidget : public QGroupBox {
    Q_OBJECT

public:
    SingleLineTextWidget(QWidget* parent, const QString& name);

    QGridLayout m_Layout;
    QPushButton m_NameButton;
    QLineEdit m_LineEdit;
};

// A directory path; the name button browses. A cancelled dialog keeps the text.
class DirPathSetWidget : public QGroupBox {
    Q_OBJECT

public:
    DirPathSetWidget(QWidget* parent, const QString& name);

    QGridLayout m_Layout;
    QPushButton m_NameButton;
    QLineEdit m_LineEdit;

private slots:
    void on_Button_clicked();
};

// A file path; the name button browses. A cancelled dialog keeps the text.
class FilePathSetWidget : public QGroupBox {
    Q_OBJECT

public:
    FilePathSetWidget(QWidget* parent, const QString& name);

    QGridLayout m_Layout;
    QPushButton m_NameButton;
    QLineEdit m_LineEdit;

private slots:
    void on_Button_clicked();
};

// An item of a list. Each item has a text (shown, and matched against the current
// text) and data (Qt::UserRole, which owners read). onComboBoxChanged reports every
// change of the selection after construction, except inside setItems.
class ComboBoxSetWidget : public QGroupBox {
    Q_OBJECT

public:
    ComboBoxSetWidget(QWidget* parent, const QString& name, const QList<QString>& items, const QList<QString>& data,
                      const QString& current);

    // Refills the list and selects `current` (matched against the texts); no
    // signal.
    void setItems(const QList<QString>& items, const QList<QString>& data, const QString& current);

    QGridLayout m_Layout;
    int m_CurrentIndex = -1;  // -1 after inconsistent item lists
    QPushButton m_NameButton;
    QComboBox m_ComboBox;

signals:
    void onComboBoxChanged();

private slots:
    void currComboBoxChanged(int index);

private:
    void fill(const QList<QString>& items, const QList<QString>& data, const QString& current, const QString& name);
};

}  // namespace MorvaneGUI
