#include "gui/ControlBuilder.h"

#include "gui/NamedComboBox.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

namespace tarvik {

QGroupBox* ControlBuilder::Group(const QString& caption, int x, int y, int width, int height) {
    auto* group = new QGroupBox(caption, parent_);
    group->setGeometry(du_.Rect(x, y, width, height));
    return group;
}

QLabel* ControlBuilder::NewLabel(const QString& text, Qt::Alignment align) {
    auto* label = new QLabel(text, parent_);
    label->setAlignment(align | Qt::AlignVCenter);
    return label;
}

void ControlBuilder::Widen(QLabel* label, Qt::Alignment align) {
    const int missing = label->sizeHint().width() - label->width();
    if (missing <= 0 || label->wordWrap())
        return;
    QRect r = label->geometry();
    if (align & Qt::AlignRight)
        r.setLeft(std::max(0, r.left() - missing));
    else
        r.setWidth(r.width() + missing);
    label->setGeometry(r);
}

QLabel* ControlBuilder::Static(ControlId id, const QString& text, int x, int y, int width, int height,
                               Qt::Alignment align) {
    QLabel* label = Place(NewLabel(text, align), id, x, y, width, height);
    Widen(label, align);
    return label;
}

QLabel* ControlBuilder::Text(const QString& text, int x, int y, int width, int height, Qt::Alignment align) {
    QLabel* label = NewLabel(text, align);
    label->setGeometry(du_.Rect(x, y, width, height));
    Widen(label, align);
    return label;
}

QLabel* ControlBuilder::Caption(QWidget* control, const QString& text, int x, int width,
                                Qt::Alignment align) {
    QLabel* label = NewLabel(text, align);
    const QRect field = control->geometry();
    label->setGeometry(du_.X(x), field.y(), du_.X(width), field.height());
    Widen(label, align);
    // The buddy is what a screen reader announces the control by (its "labelled by" relation); a display
    // text keeps its own text as its name and gets the caption the same way.
    label->setBuddy(control);
    // A drop-down list does not take its name from the buddy as other fields do; without a name of its own
    // it would be announced by its chosen item.
    if (qobject_cast<QComboBox*>(control) != nullptr)
        control->setAccessibleName(text);
    return label;
}

QPushButton* ControlBuilder::Button(ControlId id, const QString& text, int x, int y, int width, int height) {
    auto* button = Place(new QPushButton(text, parent_), id, x, y, width, height);
    // No button is pressed by Return for being the default one: each window decides what Return does.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QLineEdit* ControlBuilder::Edit(ControlId id, int x, int y, int width, int height) {
    return Place(new QLineEdit(parent_), id, x, y, width, height);
}

QComboBox* ControlBuilder::DropDown(ControlId id, int x, int y, int width) {
    UseNamedComboBoxes();
    auto* combo = new QComboBox(parent_);
    combo->setObjectName(ControlName(id));
    const int height = std::max(du_.Y(12), combo->sizeHint().height());
    combo->setGeometry(du_.X(x), du_.Y(y), du_.X(width), height);
    // Styles that open a list like a menu (Fusion among them) ignore the row limit and cover the screen's
    // height with a long list; this property makes them open a scrolling list instead.
    combo->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    combo->setMaxVisibleItems(kDropDownRows);
    return combo;
}

QToolButton* ControlBuilder::ShowToggle(QLineEdit* secret, ControlId id, const QString& name, int x, int y,
                                        int width, int height) {
    auto* toggle = Place(new QToolButton(parent_), id, x, y, width, height);
    toggle->setText(QStringLiteral("Show"));
    toggle->setCheckable(true);
    toggle->setAccessibleName(name);
    toggle->setToolTip(name);
    QObject::connect(toggle, &QToolButton::toggled, secret, [secret](bool shown) {
        secret->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    return toggle;
}

} // namespace tarvik
