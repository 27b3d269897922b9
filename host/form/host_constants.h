#pragma once
// The host's constants that form logic compares with. Values are fixed: the logic and the
// driver's scripts rely on them.

namespace host::form {

// The constants keep the names form logic knows them by, outside the C++ naming of the rest.
// NOLINTBEGIN(readability-identifier-naming)
inline constexpr int peOK = 0;
inline constexpr int UserAction = 0;   // base of the form's own action ids (1 to 11)
inline constexpr int UserError = 1;    // base of the form's own error codes (1, 101 to 104)
inline constexpr int UserMove = 1;     // reason() of a move the user made
inline constexpr int ProgramMove = 2;  // reason() of a move made by logic or by the host

// Action classes.
inline constexpr int EditAction = 10;
inline constexpr int DataAction = 12;
inline constexpr int MoveAction = 11;
inline constexpr int MenuAction = 27;

// Action ids. The high byte is the action class.
inline constexpr int EditCommitField = 0x0a0e;
inline constexpr int EditUndoField = 0x0a0f;
inline constexpr int FieldForward = 0x0b00;
inline constexpr int FieldBackward = 0x0b01;
inline constexpr int FieldGroupForward = 0x0b02;
inline constexpr int FieldFirst = 0x0b05;
inline constexpr int FieldGroupBackward = 0x0b06;
inline constexpr int DataNextRecord = 0x0c01;
inline constexpr int DataPriorRecord = 0x0c02;
inline constexpr int DataBegin = 0x0c03;
inline constexpr int DataEnd = 0x0c04;
inline constexpr int DataNextSet = 0x0c05;
inline constexpr int DataPriorSet = 0x0c06;
inline constexpr int DataLockRecord = 0x0c08;
inline constexpr int DataUnlockRecord = 0x0c09;
inline constexpr int DataCancelRecord = 0x0c0a;
inline constexpr int DataInsertRecord = 0x0c0c;
inline constexpr int DataDeleteRecord = 0x0c0d;
inline constexpr int DataLookup = 0x0c0e;
inline constexpr int DataToggleEdit = 0x0c10;
inline constexpr int DataSearch = 0x0c11;
inline constexpr int DataPostRecord = 0x0c16;
inline constexpr int DataBeginFirstField = 0x0c21;
inline constexpr int DataRecalc = 0x0c26;
inline constexpr int MenuCanClose = 0x1bbe;
inline constexpr int MenuClose = 0x1bbf;

// Windows virtual-key codes.
inline constexpr int VK_BACK = 8;
inline constexpr int VK_TAB = 9;
inline constexpr int VK_RETURN = 13;
inline constexpr int VK_ESCAPE = 27;
inline constexpr int VK_SPACE = 32;
inline constexpr int VK_PRIOR = 33;
inline constexpr int VK_NEXT = 34;
inline constexpr int VK_END = 35;
inline constexpr int VK_HOME = 36;
inline constexpr int VK_LEFT = 37;
inline constexpr int VK_UP = 38;
inline constexpr int VK_RIGHT = 39;
inline constexpr int VK_DOWN = 40;
inline constexpr int VK_INSERT = 45;
inline constexpr int VK_DELETE = 46;
inline constexpr int VK_F1 = 112;
inline constexpr int VK_F3 = 114;
inline constexpr int VK_F4 = 115;
inline constexpr int VK_F9 = 120;
inline constexpr int VK_F10 = 121;
// NOLINTEND(readability-identifier-naming)

// The action class of an action id: its high byte.
inline constexpr int actionClassOf(int id) { return id >> 8; }

}  // namespace host::form
