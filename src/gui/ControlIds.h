#pragma once

#include <QString>
#include <QWidget>

// The control identifiers of the tool's windows. Each control has a readable object name (ControlName), so
// tests and tools driving a window from outside find every control by it.
namespace tarvik {

enum ControlId : int {
    IDC_LOAD_FROM_FILE = 1000,
    IDC_SEED = 1001,
    IDC_QR_FROM_IMAGE = 1002,
    IDC_BULK_FILE = 1003,
    IDC_QR_FROM_SCREEN = 1004,
    IDC_IMPORT_FROM_FILE = 1005,
    IDC_SERIAL_NUMBER = 1006,
    IDC_DEVICE_TIME = 1007,
    IDC_TOTAL = 1008,
    IDC_SUCCESS = 1009,
    IDC_FAIL = 1010,
    IDC_LOG_LIST = 1011,
    IDC_WRITE_SEED = 1015,
    IDC_STATUS = 1016,
    IDC_CLEAR_LOG = 1017,
    IDC_READER = 1018,
    IDC_CONNECT = 1019,
    IDC_BULK_IMPORT = 1021,
    IDC_UTC_TIME = 1029,
    IDC_APPLY_CONFIG = 1031,
    IDC_TIME_STEP_LABEL = 1033,
    IDC_ALGORITHM_LABEL = 1034,
    IDC_ACCESS_KEY = 1039,
    IDC_CHANGE_KEY = 1040,
    IDC_FACTORY_RESET = 1041,
    IDC_TITLE = 1052,
    IDC_SET_TITLE = 1053,
    IDC_CHANGE_DISPLAY_OFF = 1068,
    IDC_PROFILE = 1071,
    IDC_TIME_STEP = 1072,
    IDC_ALGORITHM = 1073,
    IDC_OTP_LENGTH = 1074,
    IDC_CLEAR_SEED = 1075,
    IDC_ENTER_KEY = 1076,
    IDC_TIME_MODE = 1077,
    IDC_REMOVE_SEED = 1078,
    IDC_COPY_OTP = 1079,
    IDC_PROVISION = 1080,
    IDC_DISPLAY_OFF = 1081,
    IDC_KEYPAD = 1082,
    IDC_SET_KEYPAD = 1083,
    IDC_PROGRESS = 1084,
    // "Show" beside the masked access-key edit.
    IDC_ACCESS_KEY_SHOW = 1086,
    // The access-key dialog.
    IDC_KEY_EDIT = 1012,
    IDC_KEY_ENTER = 1013,
    IDC_KEY_CANCEL = 1014,
    IDC_KEY_RESET_DEFAULT = 1085,
    IDC_KEY_SHOW = 1087,
    // What a long device call waits for, beside the bulk progress.
    IDC_WAITING = 1088,
};

// The object name of the control: "connectButton", "seedEdit", ...
QString ControlName(ControlId id);

// The control of that identifier among parent's descendants, or null.
template <class W> W* FindControl(const QWidget* parent, ControlId id) {
    return parent->findChild<W*>(ControlName(id));
}

} // namespace tarvik
