#pragma once

#include "common/UserPrompts.h"

#include <QDialog>
#include <QString>

class QLineEdit;
class QKeyEvent;
class QShowEvent;

namespace tarvik {

// Asks the operator for the customer key (access key) the tool presents to the token. Stores nothing itself:
// after OK the caller reads m_strKey.
class CInputCustomerKey : public QDialog {
    Q_OBJECT
public:
    explicit CInputCustomerKey(IUserPrompts& prompts, QWidget* parent = nullptr);

    QString m_strKey;

public slots:
    void OnEnter();
    void OnResetDefaultKey();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    IUserPrompts& m_prompts;
    QLineEdit* m_editKey = nullptr;
};

} // namespace tarvik
