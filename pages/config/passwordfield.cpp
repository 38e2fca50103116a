#include "passwordfield.h"

#include "tables.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QStringList>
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

namespace {

bool keepsTheRule(const QString &text)
{
    bool fits = text.size() <= kPasswordLength;
    for (int i = 0; i < text.size() && fits; ++i)
        fits = passwordCharacters.contains(text[i]);
    return fits;
}

// Whether `after` is `before` with characters put in at one place and none
// taken out.
bool onlyAddsTo(const QString &before, const QString &after)
{
    if (after.size() <= before.size())
        return false;
    qsizetype front = 0;
    while (front < before.size() && before[front] == after[front])
        ++front;
    qsizetype back = 0;
    while (back < before.size() - front && before[before.size() - 1 - back] == after[after.size() - 1 - back])
        ++back;
    return front + back == before.size();
}

}  // namespace

QValidator::State PasswordValidator::validate(QString &input, int &) const
{
    const bool fits = keepsTheRule(input);
    if (!fits)
        refused = true;
    return fits ? Acceptable : Invalid;
}

void PasswordValidator::textChanged(const QString &text)
{
    // A refused key or paste leaves the text as it was, and tells no change.
    if (refused && !onlyAddsTo(held, text))
        refused = false;
    held = text;
}

namespace {

PasswordValidator *validatorOf(const QLineEdit *edit)
{
    return edit ? qobject_cast<PasswordValidator *>(const_cast<QValidator *>(edit->validator())) : nullptr;
}

}  // namespace

bool PasswordFieldRefused(const QLineEdit *edit)
{
    const PasswordValidator *validator = validatorOf(edit);
    return validator && (validator->refusedInput() || !keepsTheRule(edit->text()));
}

void ForgetPasswordRefusal(QLineEdit *edit)
{
    if (PasswordValidator *validator = validatorOf(edit))
        validator->forgetRefusal();
}

QString PasswordAlphabetText()
{
    QStringList runs;
    QString singles;
    for (int i = 0; i < passwordCharacters.size();) {
        // Runs of letters or digits read as ranges; signs one by one.
        int end = i;
        while (end + 1 < passwordCharacters.size() && passwordCharacters[end].isLetterOrNumber() &&
               passwordCharacters[end + 1].unicode() == passwordCharacters[end].unicode() + 1)
            ++end;
        if (end - i >= 2) {
            runs << QStringLiteral("%1-%2").arg(passwordCharacters[i]).arg(passwordCharacters[end]);
        } else {
            for (int k = i; k <= end; ++k)
                singles += passwordCharacters[k];
        }
        i = end + 1;
    }
    if (!singles.isEmpty())
        runs << singles;
    if (runs.size() < 2)
        return runs.join(QString());
    const QString last = runs.takeLast();
    return QCoreApplication::translate("PasswordField", "%1 and %2").arg(runs.join(QStringLiteral(", ")), last);
}

void MakePasswordField(QLineEdit *edit)
{
    edit->setEchoMode(QLineEdit::Password);
    // No maximum length on the field: it would cut a longer paste to its
    // first 8 characters, where the check above refuses it whole.
    auto *validator = new PasswordValidator(edit);
    validator->textChanged(edit->text());
    QObject::connect(edit, &QLineEdit::textChanged, validator, &PasswordValidator::textChanged);
    edit->setValidator(validator);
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
