// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/input_box.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenbix::ui {

InputBox::InputBox(QWidget* parent, const QString& title, const QString& prompt,
                   const QString& text, int size)
    : QDialog(parent), edit_(new QLineEdit(this)) {
    setWindowTitle(title);
    auto* label = new QLabel(prompt, this);
    label->setBuddy(edit_);
    edit_->setMaxLength(size > 1 ? size - 1 : 0);
    edit_->setText(text);
    edit_->selectAll();
    edit_->setAccessibleName(prompt);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(edit_);
    layout->addWidget(buttons);
}

QString InputBox::text() const {
    return edit_->text();
}

} // namespace quenbix::ui
