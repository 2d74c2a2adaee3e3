// Which handler answers which control of the main window.
#include "app/SeldruneDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

namespace tarvik {

void CSeldruneDlg::ConnectHandlers() {
    const auto onClick = [this](int id, void (CSeldruneDlg::*handler)()) {
        auto* button = findChild<QPushButton*>(QStringLiteral("IDC_%1").arg(id));
        connect(button, &QPushButton::clicked, this, handler);
    };
    onClick(1000, &CSeldruneDlg::OnBnClickedLoadFromFile);
    onClick(1015, &CSeldruneDlg::OnBnClickedWriteSeed);
    onClick(1017, &CSeldruneDlg::OnClearLog);
    onClick(1019, &CSeldruneDlg::OnConnect);
    onClick(1031, &CSeldruneDlg::OnApplyConfig);
    onClick(1040, &CSeldruneDlg::OnChangeKey);
    onClick(1041, &CSeldruneDlg::OnFactoryReset);
    onClick(1053, &CSeldruneDlg::OnSetTitle);
    onClick(1068, &CSeldruneDlg::OnChangeDisplayOff);
    onClick(1002, &CSeldruneDlg::OnBnClickedQrFromImage);
    onClick(1078, &CSeldruneDlg::OnRemoveSeed);
    onClick(1079, &CSeldruneDlg::OnCopyOtp);
    onClick(1080, &CSeldruneDlg::OnProvisionProfile);
    onClick(1083, &CSeldruneDlg::OnSetKeypad);
    onClick(1004, &CSeldruneDlg::OnBnClickedQrFromScreen);
    onClick(1005, &CSeldruneDlg::OnImportFromFile);
    onClick(1021, &CSeldruneDlg::OnBulkImport);
    // "Use numeric keypad" toggles itself; "Set" reads it.
    connect(m_comboTimeMode, &QComboBox::currentIndexChanged, this, &CSeldruneDlg::OnTimeModeChanged);
    connect(m_comboProfile, &QComboBox::currentIndexChanged, this, &CSeldruneDlg::OnProfileChanged);
}

// Operations that later work fills in; until then their buttons do nothing.
void CSeldruneDlg::OnBnClickedLoadFromFile() {}
void CSeldruneDlg::OnBnClickedWriteSeed() {}
void CSeldruneDlg::OnApplyConfig() {}
void CSeldruneDlg::OnChangeKey() {}
void CSeldruneDlg::OnFactoryReset() {}
void CSeldruneDlg::OnSetTitle() {}
void CSeldruneDlg::OnChangeDisplayOff() {}
void CSeldruneDlg::OnBnClickedQrFromImage() {}
void CSeldruneDlg::OnBnClickedQrFromScreen() {}
void CSeldruneDlg::OnRemoveSeed() {}
void CSeldruneDlg::OnCopyOtp() {}
void CSeldruneDlg::OnProvisionProfile() {}
void CSeldruneDlg::OnSetKeypad() {}
void CSeldruneDlg::OnImportFromFile() {}
void CSeldruneDlg::OnBulkImport() {}

} // namespace tarvik
