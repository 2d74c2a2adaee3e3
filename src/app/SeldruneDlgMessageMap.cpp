// Which handler answers which control of the main window.
#include "app/SeldruneDlg.h"
#include "gui/ControlIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

namespace tarvik {

void CSeldruneDlg::ConnectHandlers() {
    const auto onClick = [this](ControlId id, void (CSeldruneDlg::*handler)()) {
        auto* button = FindControl<QPushButton>(this, id);
        Q_ASSERT(button != nullptr);
        connect(button, &QPushButton::clicked, this, handler);
    };
    onClick(IDC_LOAD_FROM_FILE, &CSeldruneDlg::OnBnClickedLoadFromFile);
    onClick(IDC_WRITE_SEED, &CSeldruneDlg::OnBnClickedWriteSeed);
    onClick(IDC_CLEAR_LOG, &CSeldruneDlg::OnClearLog);
    onClick(IDC_CONNECT, &CSeldruneDlg::OnConnect);
    onClick(IDC_APPLY_CONFIG, &CSeldruneDlg::OnApplyConfig);
    onClick(IDC_CHANGE_KEY, &CSeldruneDlg::OnChangeKey);
    onClick(IDC_FACTORY_RESET, &CSeldruneDlg::OnFactoryReset);
    onClick(IDC_SET_TITLE, &CSeldruneDlg::OnSetTitle);
    onClick(IDC_CHANGE_DISPLAY_OFF, &CSeldruneDlg::OnChangeDisplayOff);
    onClick(IDC_QR_FROM_IMAGE, &CSeldruneDlg::OnBnClickedQrFromImage);
    onClick(IDC_REMOVE_SEED, &CSeldruneDlg::OnRemoveSeed);
    onClick(IDC_COPY_OTP, &CSeldruneDlg::OnCopyOtp);
    onClick(IDC_PROVISION, &CSeldruneDlg::OnProvisionProfile);
    onClick(IDC_SET_KEYPAD, &CSeldruneDlg::OnSetKeypad);
    onClick(IDC_QR_FROM_SCREEN, &CSeldruneDlg::OnBnClickedQrFromScreen);
    onClick(IDC_IMPORT_FROM_FILE, &CSeldruneDlg::OnImportFromFile);
    onClick(IDC_BULK_IMPORT, &CSeldruneDlg::OnBulkImport);
    // "Use numeric keypad" toggles itself; "Set" reads it.
    connect(m_comboTimeMode, &QComboBox::currentIndexChanged, this, &CSeldruneDlg::OnTimeModeChanged);
    connect(m_comboProfile, &QComboBox::currentIndexChanged, this, &CSeldruneDlg::OnProfileChanged);
}

} // namespace tarvik
