// Setup passwords as the page handles them: 8 bytes, one byte per character,
// zero-filled after the text, wiped when they go out of scope.
#pragma once

#include <QValidator>

#include <cstdint>

class QLineEdit;
class QString;

constexpr int kPasswordLength = 8;

// An 8-byte password buffer that is zeroed when it is made and wiped again
// when it is destroyed, so that no password outlives the step that needs it.
struct PasswordBytes {
    PasswordBytes();
    ~PasswordBytes();
    PasswordBytes(const PasswordBytes &) = delete;
    PasswordBytes &operator=(const PasswordBytes &) = delete;

    void clear();
    // The bytes of `text`: each character of the password alphabet is one
    // byte; the rest stays zero. False, leaving the buffer zero, when `text`
    // is longer than 8 characters or holds a character outside the alphabet.
    bool assign(const QString &text);
    bool operator==(const uint8_t *other) const;
    bool operator!=(const uint8_t *other) const { return !(*this == other); }
    bool operator==(const PasswordBytes &other) const { return *this == other.bytes; }
    bool operator!=(const PasswordBytes &other) const { return !(*this == other.bytes); }

    uint8_t bytes[kPasswordLength];
};

// Accepts up to 8 characters of the password alphabet (`passwordCharacters`),
// and remembers when it refused an input. A refusal stands while the user
// only adds to the field's text; it counts for nothing once the user takes
// something out of it (BackSpace, Delete, typing over a selection): the user
// has then seen what the field holds and corrected it.
class PasswordValidator : public QValidator
{
    Q_OBJECT

public:
    explicit PasswordValidator(QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;

    bool refusedInput() const { return refused; }
    void forgetRefusal() { refused = false; }

public slots:
    // The field's text after each change (QLineEdit::textChanged).
    void textChanged(const QString &text);

private:
    mutable bool refused = false;
    // The field's text as of its last change.
    QString held;
};

// Makes `edit` a password field: hidden echo, at most 8 characters of the
// password alphabet, no copying out, no input method. An input that would
// break the rule (a character outside the alphabet, a paste that would make
// the text longer than 8) is refused whole, never cut, and remembered until
// the user takes something out of the field.
void MakePasswordField(QLineEdit *edit);

// Whether the password field refused an input that still stands (see
// PasswordValidator), or holds text that breaks the rule (set past the
// check): what it holds is then not what the user meant.
bool PasswordFieldRefused(const QLineEdit *edit);
void ForgetPasswordRefusal(QLineEdit *edit);

// The password alphabet for the user, from `passwordCharacters`: runs of
// letters or digits written as ranges ("0-9, A-Z, a-z and `-=[]...").
QString PasswordAlphabetText();

// Empties a password field, its undo history included.
void WipePasswordField(QLineEdit *edit);

// Overwrites `bytes` in a way the compiler may not leave out.
void WipeBytes(void *bytes, size_t length);
