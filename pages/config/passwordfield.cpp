#include "passwordfield.h"

#include "tables.h"

#include <QLineEdit>
#include <QString>

#include <cstring>

void WipeBytes(void *bytes, size_t length)
{
    volatile auto *p = static_cast<volatile uint8_t *>(bytes);
    for (size_t i = 0; i < length; ++i)
        p[i] = 0;
}

PasswordBytes::PasswordBytes()
{
    clear();
}

PasswordBytes::~PasswordBytes()
{
    clear();
}

void PasswordBytes::clear()
{
    WipeBytes(bytes, sizeof bytes);
}

bool PasswordBytes::assign(const QString &text)
{
    clear();
    if (text.size() > kPasswordLength)
        return false;
    for (const QChar ch : text)
        if (!passwordCharacters.contains(ch))
            return false;
    // The alphabet is plain ASCII: one byte per character, none cut in two.
    for (int i = 0; i < text.size(); ++i)
        bytes[i] = static_cast<uint8_t>(text[i].unicode());
    return true;
}

bool PasswordBytes::operator==(const uint8_t *other) const
{
    return other && std::memcmp(bytes, other, sizeof bytes) == 0;
}

PasswordValidator::PasswordValidator(QObject *parent)
    : QValidator(parent)
{
}

QValidator::State PasswordValidator::validate(QString &input, int &) const
{
    if (input.size() > kPasswordLength)
        return Invalid;
    for (const QChar ch : input)
        if (!passwordCharacters.contains(ch))
            return Invalid;
    return Acceptable;
}

void MakePasswordField(QLineEdit *edit)
{
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(kPasswordLength);
    edit->setValidator(new PasswordValidator(edit));
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    edit->setContextMenuPolicy(Qt::NoContextMenu);
}

void WipePasswordField(QLineEdit *edit)
{
    // setText, unlike clear(), also drops the field's undo history, which
    // would otherwise keep what was typed.
    edit->setText(QString());
    edit->setModified(false);
}
