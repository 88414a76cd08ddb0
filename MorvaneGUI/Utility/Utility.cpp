#include "MorvaneGUI/Utility/Utility.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QPalette>
#include <QSignalBlocker>
#include <QVariant>

#include <algorithm>

#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneGUI/Utility/DialogHooks.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Utility/Utility";

// What every setter shares: its one-row grid, a minimum height of 50 and its style
// sheet.
void setupFrame(QGroupBox* box, QGridLayout& layout, const QString& styleSheetPath) {
    box->setLayout(&layout);
    box->setMinimumHeight(50);
    box->setStyleSheet(readStyleSheet(styleSheetPath));
}

void setColumnStretches(QGridLayout& layout, std::initializer_list<int> stretches) {
    int column = 0;
    for (int stretch : stretches) layout.setColumnStretch(column++, stretch);
}

// Paints a label's background (window colour of every colour group) in `color`.
void paintBackground(QLabel& label, const QColor& color) {
    QPalette palette = label.palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(color));
    label.setPalette(palette);
}

// Label i and radio button i side by side; the buttons form one exclusive group.
void placeOptions(QGridLayout& layout, QButtonGroup& group, std::initializer_list<QLabel*> labels,
                  std::initializer_list<QRadioButton*> buttons, std::initializer_list<QString> texts) {
    auto label = labels.begin();
    auto button = buttons.begin();
    auto text = texts.begin();
    for (int column = 0; label != labels.end(); ++label, ++button, ++text, column += 2) {
        (*label)->setText(*text);
        layout.addWidget(*label, 0, column);
        layout.addWidget(*button, 0, column + 1);
        group.addButton(*button);
    }
    group.setExclusive(true);
}

// A typed value outside the range is clamped to the nearest bound when the user
// confirms it (Qt's default would put the previous value back).
void clampTypedValues(QAbstractSpinBox& box) { box.setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue); }

// Lets the wheel through to the parents (in a dock: the scroll area, which
// scrolls) unless the control it turns has the focus.
class WheelOnlyWithFocus : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus()) return false;
        // Ignored and filtered out: Qt hands the wheel on to the parent.
        event->ignore();
        return true;
    }
};

// The spin boxes, sliders and lists of a setter change their value by the wheel
// only where the user put the focus (a click, or Tab); otherwise the wheel
// scrolls the dock the setter sits in. The wheel itself no longer gives them the
// focus, so scrolling past a control never takes it over.
void takeWheelOnlyWithFocus(QGroupBox* setter) {
    auto* filter = new WheelOnlyWithFocus(setter);
    constexpr int kFocusByWheel = Qt::WheelFocus & ~Qt::StrongFocus;
    const auto guard = [filter](QWidget* control) {
        control->setFocusPolicy(static_cast<Qt::FocusPolicy>(control->focusPolicy() & ~kFocusByWheel));
        control->installEventFilter(filter);
    };
    for (QAbstractSpinBox* box : setter->findChildren<QAbstractSpinBox*>()) guard(box);
    for (QAbstractSlider* slider : setter->findChildren<QAbstractSlider*>()) guard(slider);
    for (QComboBox* list : setter->findChildren<QComboBox*>()) guard(list);
}

void placeNameAndLine(QGridLayout& layout, QPushButton& button, QLineEdit& line, const QString& name) {
    button.setText(name);
    layout.addWidget(&button, 0, 0);
    layout.addWidget(&line, 0, 1);
}

}  // namespace

// ---- FloatSetter ----

FloatSetter::FloatSetter(QWidget* parent, const QString& name, float minimum, float maximum) : QGroupBox(parent) {
    build(name, minimum, maximum, (maximum - minimum) * 0.005f);
}

FloatSetter::FloatSetter(QWidget* /*parent*/, const QString& name, float minimum, float maximum, float step) {
    build(name, minimum, maximum, step);
}

void FloatSetter::build(const QString& name, float minimum, float maximum, float step) {
    setupFrame(this, m_Layout, QStringLiteral("Resources/qss/FloatSetter.qss"));
    m_NameButton.setText(name);
    m_NameButton.setMinimumSize(90, 20);
    m_Slider.setMinimum(static_cast<double>(minimum));
    m_Slider.setMaximum(static_cast<double>(maximum));
    m_SpinBox.setRange(minimum, maximum);
    m_SpinBox.setSingleStep(step);
    m_SpinBox.setMinimumWidth(45);
    clampTypedValues(m_SpinBox);
    m_Layout.addWidget(&m_NameButton, 0, 0);
    m_Layout.addWidget(&m_SpinBox, 0, 1);
    m_Layout.addWidget(&m_Slider, 0, 2);
    setColumnStretches(m_Layout, {3, 2, 7});

    m_Value = static_cast<float>(m_SpinBox.value());
    m_Slider.setValue(m_SpinBox.value(), true);

    // A slider position between two hundredths goes back to the shown value even
    // when the rounded value did not change (then the spin box reports nothing and
    // would not move the slider itself).
    connect(&m_Slider, qOverload<double>(&QDoubleSlider::valueChanged), &m_SpinBox, [this](double value) {
        m_SpinBox.setValue(value);
        if (m_Slider.value() != QDoubleSlider::toPosition(m_SpinBox.value()))
            m_Slider.setValue(m_SpinBox.value(), true);
    });
    // The slider follows the spin box silently: a report of its own would set the
    // spin box again, which rewrites the text the user is typing ("2" becomes
    // "2.00" before the "." arrives).
    connect(&m_SpinBox, &QDoubleSpinBox::valueChanged, &m_Slider,
            [this](double value) { m_Slider.setValue(value, true); });
    connect(&m_SpinBox, &QDoubleSpinBox::valueChanged, this, &FloatSetter::slot_valueChanged);
    takeWheelOnlyWithFocus(this);

    // The end of an edit shows the value held back meanwhile, unless the value in
    // the box changed after it arrived (keys, arrows or wheel): the user's edit
    // is newer, and the pose it gives comes back later.
    connect(&m_SpinBox, &QAbstractSpinBox::editingFinished, this, [this] {
        if (!m_Waiting) return;
        const Waiting waiting = *m_Waiting;
        m_Waiting.reset();
        if (m_SpinBox.value() == waiting.over) showNow(waiting.value);
    });
}

void FloatSetter::setValue(float v) {
    m_Slider.setValue(static_cast<double>(v), false);
    m_SpinBox.setValue(v);
    m_Value = v;
}

void FloatSetter::showValue(float v) {
    if (m_SpinBox.hasFocus()) {
        m_Waiting = Waiting{v, m_SpinBox.value()};
        return;
    }
    m_Waiting.reset();
    showNow(v);
}

// The setter's own report is blocked; its links (spin box and slider) still run.
void FloatSetter::showNow(float v) {
    const QSignalBlocker quiet(this);
    setValue(v);
}

void FloatSetter::slot_valueChanged(double value) {
    m_Value = static_cast<float>(value);
    emit signal_valueChanged(value);
}

// ---- IntSetter ----

IntSetter::IntSetter(QWidget* /*parent*/, const QString& name, int minimum, int maximum, int step) {
    setupFrame(this, m_Layout, QStringLiteral("Resources/qss/IntSetter.qss"));
    m_NameButton.setText(name);
    m_NameButton.setMinimumSize(90, 20);
    m_Slider.setOrientation(Qt::Horizontal);
    m_Slider.setRange(minimum, maximum);
    m_SpinBox.setRange(minimum, maximum);
    m_SpinBox.setSingleStep(step);
    m_SpinBox.setMinimumWidth(45);
    clampTypedValues(m_SpinBox);
    m_Layout.addWidget(&m_NameButton, 0, 0);
    m_Layout.addWidget(&m_SpinBox, 0, 1);
    m_Layout.addWidget(&m_Slider, 0, 2);
    setColumnStretches(m_Layout, {3, 2, 7});

    m_Value = m_SpinBox.value();
    m_Slider.setValue(m_Value);
    connectLinks();
    takeWheelOnlyWithFocus(this);
}

void IntSetter::connectLinks() {
    connect(&m_Slider, &QSlider::valueChanged, &m_SpinBox, &QSpinBox::setValue);
    connect(&m_SpinBox, &QSpinBox::valueChanged, &m_Slider, &QSlider::setValue);
    connect(&m_SpinBox, &QSpinBox::valueChanged, this, &IntSetter::slot_valueChanged);
}

void IntSetter::disconnectLinks() {
    disconnect(&m_Slider, &QSlider::valueChanged, &m_SpinBox, &QSpinBox::setValue);
    disconnect(&m_SpinBox, &QSpinBox::valueChanged, &m_Slider, &QSlider::setValue);
    disconnect(&m_SpinBox, &QSpinBox::valueChanged, this, &IntSetter::slot_valueChanged);
}

void IntSetter::setRange(int minimum, int maximum) {
    disconnectLinks();
    m_Slider.setRange(minimum, maximum);
    m_SpinBox.setRange(minimum, maximum);
    connectLinks();
}

void IntSetter::slot_valueChanged(int value) {
    m_Value = value;
    emit signal_valueChanged(value);
}

// ---- DoubleRangeFloatSetter ----

DoubleRangeFloatSetter::DoubleRangeFloatSetter(QWidget* /*parent*/, const QString& name, float minimum, float maximum,
                                               float step)
    : m_LowerValue(minimum),
      m_UpperValue(maximum),
      m_Minimum(minimum),
      m_Maximum(maximum),
      m_Slider(Qt::Horizontal, QDoubleSliderDoubleRange::kBothHandles) {
    setupFrame(this, m_Layout, QStringLiteral("Resources/qss/FloatSetter.qss"));
    setMinimumWidth(400);
    m_NameButton.setText(name);
    m_NameButton.setMinimumSize(90, 20);
    m_Slider.setRange(minimum, maximum);
    for (QDoubleSpinBox* box : {&m_LowerSpinBox, &m_UpperSpinBox}) {
        box->setRange(minimum, maximum);
        box->setSingleStep(step);
        clampTypedValues(*box);
    }
    // The values start at the range bounds, shown alike by slider and spin boxes,
    // so that a setter shown before its owner gives values reports what it shows.
    m_Slider.setLowerValue(minimum);
    m_Slider.setUpperValue(maximum);
    m_LowerSpinBox.setValue(minimum);
    m_UpperSpinBox.setValue(maximum);

    m_Layout.addWidget(&m_NameButton, 0, 0);
    m_Layout.addWidget(&m_LowerSpinBox, 0, 1);
    m_Layout.addWidget(&m_Slider, 0, 2);
    m_Layout.addWidget(&m_UpperSpinBox, 0, 3);
    setColumnStretches(m_Layout, {1, 1, 4, 1});
    connectLinks();
    takeWheelOnlyWithFocus(this);
}

// A spin box moves the slider through its slot below, silently, so that the
// slider never sets the spin box back while the user types into it.
void DoubleRangeFloatSetter::connectLinks() {
    connect(&m_Slider, &QDoubleSliderDoubleRange::lowerValueChanged, &m_LowerSpinBox, &QDoubleSpinBox::setValue);
    connect(&m_Slider, &QDoubleSliderDoubleRange::upperValueChanged, &m_UpperSpinBox, &QDoubleSpinBox::setValue);
    connect(&m_LowerSpinBox, &QDoubleSpinBox::valueChanged, this, &DoubleRangeFloatSetter::slot_lowerValueChanged);
    connect(&m_UpperSpinBox, &QDoubleSpinBox::valueChanged, this, &DoubleRangeFloatSetter::slot_upperValueChanged);
}

void DoubleRangeFloatSetter::disconnectLinks() {
    disconnect(&m_Slider, &QDoubleSliderDoubleRange::lowerValueChanged, &m_LowerSpinBox, &QDoubleSpinBox::setValue);
    disconnect(&m_Slider, &QDoubleSliderDoubleRange::upperValueChanged, &m_UpperSpinBox, &QDoubleSpinBox::setValue);
    disconnect(&m_LowerSpinBox, &QDoubleSpinBox::valueChanged, this, &DoubleRangeFloatSetter::slot_lowerValueChanged);
    disconnect(&m_UpperSpinBox, &QDoubleSpinBox::valueChanged, this, &DoubleRangeFloatSetter::slot_upperValueChanged);
}

void DoubleRangeFloatSetter::setRange(float minimum, float maximum) {
    disconnectLinks();
    m_Minimum = minimum;
    m_Maximum = maximum;
    m_Slider.setRange(minimum, maximum);
    m_LowerSpinBox.setRange(minimum, maximum);
    m_UpperSpinBox.setRange(minimum, maximum);
    connectLinks();
}

void DoubleRangeFloatSetter::setLowerValue(float v) {
    m_Slider.setLowerValue(v);
    m_LowerSpinBox.setValue(v);
    m_LowerValue = v;
    m_UpperSpinBox.setRange(v, m_Maximum);
}

void DoubleRangeFloatSetter::setUpperValue(float v) {
    m_Slider.setUpperValue(v);
    m_UpperSpinBox.setValue(v);
    m_UpperValue = v;
    m_LowerSpinBox.setRange(m_Minimum, v);
}

void DoubleRangeFloatSetter::slot_lowerValueChanged(double value) {
    const float v = static_cast<float>(value);
    {
        const QSignalBlocker quiet(&m_Slider);
        m_Slider.setLowerValue(v);
    }
    m_LowerValue = v;
    m_UpperSpinBox.setRange(m_LowerValue, m_Maximum);
    emit signal_valueChanged(m_LowerValue, m_UpperValue);
}

void DoubleRangeFloatSetter::slot_upperValueChanged(double value) {
    const float v = static_cast<float>(value);
    {
        const QSignalBlocker quiet(&m_Slider);
        m_Slider.setUpperValue(v);
    }
    m_UpperValue = v;
    m_LowerSpinBox.setRange(m_Minimum, m_UpperValue);
    emit signal_valueChanged(m_LowerValue, m_UpperValue);
}

// ---- RGBSetter ----

RGBSetter::RGBSetter(QWidget* parent, const QString& name, const float* rgb, int channels) : QGroupBox(parent) {
    setupFrame(this, m_Layout, QStringLiteral("Resources/qss/RGBSetter.qss"));
    m_NameButton.setText(name);
    m_NameButton.setMinimumSize(90, 20);
    m_Swatch.setMinimumSize(45, 20);
    m_Swatch.setAutoFillBackground(true);

    // The constructor's colour is stored as well as shown, so that the pointer the
    // signal hands out never holds values nobody set.
    store(rgb);
    m_Color = QColor(static_cast<int>(m_RGB[0] * 255.99f), static_cast<int>(m_RGB[1] * 255.99f),
                     static_cast<int>(m_RGB[2] * 255.99f), 255);
    paintSwatch();

    m_Layout.addWidget(&m_NameButton, 0, 0);
    m_Layout.addWidget(&m_Swatch, 0, 1);
    if (channels == 3) m_Layout.addWidget(&m_SpareLabel, 0, 2);
    setColumnStretches(m_Layout, {3, 2, 7});
    connect(&m_NameButton, &QPushButton::clicked, this, &RGBSetter::slot_setValue);
}

void RGBSetter::store(const float* rgb) {
    for (int i = 0; i < 3; ++i) m_RGB[i] = rgb != nullptr ? std::clamp(rgb[i], 0.0f, 1.0f) : 0.0f;
}

void RGBSetter::paintSwatch() { paintBackground(m_Swatch, m_Color); }

void RGBSetter::setValue(const float* rgb) {
    store(rgb);
    m_Color.setRgb(static_cast<int>(m_RGB[0] * 255.9f), static_cast<int>(m_RGB[1] * 255.9f),
                   static_cast<int>(m_RGB[2] * 255.9f));
    paintSwatch();
}

void RGBSetter::slot_setValue() {
    QColorDialog dialog(m_Color);
    connect(&dialog, &QColorDialog::currentColorChanged, this, &RGBSetter::slot_valueChanged);
    execDialog(dialog);
    disconnect(&dialog, &QColorDialog::currentColorChanged, this, &RGBSetter::slot_valueChanged);
}

void RGBSetter::slot_valueChanged(QColor color) {
    m_Color = color;
    m_RGB[0] = static_cast<float>(color.red()) * 0.003921569f;
    m_RGB[1] = static_cast<float>(color.green()) * 0.003921569f;
    m_RGB[2] = static_cast<float>(color.blue()) * 0.003921569f;
    paintSwatch();
    emit signal_valueChanged(m_RGB);
}

// ---- SingleSelectedSetter ----

SingleSelectedSetter::SingleSelectedSetter(QWidget* parent, const QString& name, bool checked) : QGroupBox(parent) {
    setupFrame(this, m_Layout, QStringLiteral("Resources/qss/SingleSelectSetter.qss"));
    m_NameButton.setText(name);
    m_Layout.addWidget(&m_NameButton, 0, 0);
    m_Layout.addWidget(&m_CheckBox, 0, 1);
    m_Layout.addWidget(&m_EmptyLabel, 0, 2);
    setColumnStretches(m_Layout, {3, 2, 7});
    m_CheckBox.setChecked(checked);
    connect(&m_CheckBox, &QCheckBox::stateChanged, this, &SingleSelectedSetter::slot_valueChanged);
}

void SingleSelectedSetter::slot_valueChanged(int state) { emit signal_valueChanged(state == Qt::Checked); }

// ---- TwoChooseOneSetter, ThreeChooseOneSetter ----

TwoChooseOneSetter::TwoChooseOneSetter(QWidget* /*parent*/, const QString& first, const QString& second) {
    setupFrame(this, m_Layout, QStringLiteral("Resources/qss/NChooseOneSetter.qss"));
    placeOptions(m_Layout, m_ButtonGroup, {&m_Label1, &m_Label2}, {&m_RadioButton1, &m_RadioButton2}, {first, second});
    connect(&m_RadioButton1, &QRadioButton::clicked, this, &TwoChooseOneSetter::on_radioButton1_clicked);
    connect(&m_RadioButton2, &QRadioButton::clicked, this, &TwoChooseOneSetter::on_radioButton2_clicked);
}

void TwoChooseOneSetter::on_radioButton1_clicked() { emit signal_valueChanged(0); }
void TwoChooseOneSetter::on_radioButton2_clicked() { emit signal_valueChanged(1); }

ThreeChooseOneSetter::ThreeChooseOneSetter(QWidget* /*parent*/, const QString& first, const QString& second,
                                           const QString& third) {
    setupFrame(this, m_Layout, QStringLiteral("Resources/qss/NChooseOneSetter.qss"));
    placeOptions(m_Layout, m_ButtonGroup, {&m_Label1, &m_Label2, &m_Label3},
                 {&m_RadioButton1, &m_RadioButton2, &m_RadioButton3}, {first, second, third});
    connect(&m_RadioButton1, &QRadioButton::clicked, this, &ThreeChooseOneSetter::on_radioButton1_clicked);
    connect(&m_RadioButton2, &QRadioButton::clicked, this, &ThreeChooseOneSetter::on_radioButton2_clicked);
    connect(&m_RadioButton3, &QRadioButton::clicked, this, &ThreeChooseOneSetter::on_radioButton3_clicked);
}

void ThreeChooseOneSetter::on_radioButton1_clicked() { emit signal_valueChanged(0); }
void ThreeChooseOneSetter::on_radioButton2_clicked() { emit signal_valueChanged(1); }
void ThreeChooseOneSetter::on_radioButton3_clicked() { emit signal_valueChanged(2); }

// ---- Text and path setters ----

SingleLineTextWidget::SingleLineTextWidget(QWidget* /*parent*/, const QString& name) {
    setupFrame(this, m_Layout, QStringLiteral("Resources/qss/SingleLineTextWidget.qss"));
    placeNameAndLine(m_Layout, m_NameButton, m_LineEdit, name);
}

DirPathSetWidget::DirPathSetWidget(QWidget* /*parent*/, const QString& name) {
    setupFrame(this, m_Layout, QStringLiteral("Resources/qss/PathSetWidget.qss"));
    placeNameAndLine(m_Layout, m_NameButton, m_LineEdit, name);
    connect(&m_NameButton, &QPushButton::clicked, this, &DirPathSetWidget::on_Button_clicked);
}

void DirPathSetWidget::on_Button_clicked() {
    const QString text = m_LineEdit.text();
    const QString start = QFileInfo(text).isDir() ? QDir(text).absolutePath() : QString();
    const QString chosen = getExistingDirectory(nullptr, QStringLiteral("Select Directory"), start,
                                                QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (!chosen.isEmpty()) m_LineEdit.setText(chosen);
}

FilePathSetWidget::FilePathSetWidget(QWidget* /*parent*/, const QString& name) {
    setupFrame(this, m_Layout, QStringLiteral("Resources/qss/PathSetWidget.qss"));
    placeNameAndLine(m_Layout, m_NameButton, m_LineEdit, name);
    connect(&m_NameButton, &QPushButton::clicked, this, &FilePathSetWidget::on_Button_clicked);
}

void FilePathSetWidget::on_Button_clicked() {
    const QFileInfo current(m_LineEdit.text());
    const QString start = current.isFile() ? current.absolutePath() : QString();
    const QString chosen = getOpenFileName(this, tr("Open File"), start, tr("files (*)"));
    // A cancelled dialog answers an empty text; the path shown stays.
    if (!chosen.isEmpty()) m_LineEdit.setText(chosen);
}

// ---- ComboBoxSetWidget ----

ComboBoxSetWidget::ComboBoxSetWidget(QWidget* /*parent*/, const QString& name, const QList<QString>& items,
                                     const QList<QString>& data, const QString& current) {
    setupFrame(this, m_Layout, QStringLiteral("Resources/qss/ComboBoxSetWidget.qss"));
    m_NameButton.setText(name);
    m_NameButton.setMinimumHeight(20);
    m_Layout.addWidget(&m_NameButton, 0, 0);
    m_Layout.addWidget(&m_ComboBox, 0, 1);
    fill(items, data, current, name);
    connect(&m_ComboBox, &QComboBox::currentIndexChanged, this, &ComboBoxSetWidget::currComboBoxChanged);
    takeWheelOnlyWithFocus(this);
}

void ComboBoxSetWidget::setItems(const QList<QString>& items, const QList<QString>& data, const QString& current) {
    disconnect(&m_ComboBox, &QComboBox::currentIndexChanged, this, &ComboBoxSetWidget::currComboBoxChanged);
    m_ComboBox.clear();
    fill(items, data, current, m_NameButton.text());
    connect(&m_ComboBox, &QComboBox::currentIndexChanged, this, &ComboBoxSetWidget::currComboBoxChanged);
}

void ComboBoxSetWidget::fill(const QList<QString>& items, const QList<QString>& data, const QString& current,
                             const QString& name) {
    if (items.size() != data.size()) {
        MV_GUI_ERROR("Inconsistent number of items and names in ComboBoxSetWidget");
        m_CurrentIndex = -1;
        return;
    }
    for (qsizetype i = 0; i < items.size(); ++i) m_ComboBox.addItem(QIcon(), items[i], QVariant(data[i]));
    int index = m_ComboBox.findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        MV_GUI_ERROR("Error occurs when find item " + current.toStdString() + " in " + name.toStdString());
        index = 0;
    }
    m_ComboBox.setCurrentIndex(index);
    // An empty list has no item 0: the member then says -1, as the combo box does.
    m_CurrentIndex = m_ComboBox.currentIndex();
}

void ComboBoxSetWidget::currComboBoxChanged(int index) {
    m_CurrentIndex = index;
    emit onComboBoxChanged();
}

}  // namespace MorvaneGUI
