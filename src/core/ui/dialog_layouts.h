// The titles of the auto-path dialog (Form1) and of the about box (frmAbout),
// where their controls stand and what their labels and buttons say: places in
// twips (1440 an inch) from the top left of the window's inside, for both
// front ends to place at the screen's resolution.
#pragma once

namespace korrimo::layout {

struct Box {
  int left, top, width, height;
};

// A control: its name (the Qt widget's objectName), its place and its text
// (a label's or a button's caption; none for a list).
struct Control {
  const char* name;
  Box box;
  const char* text;
};

namespace form1 {
// The window's own place on the screen and its outer size.
inline constexpr Box kWindow{1485, 1545, 5415, 5790};
inline constexpr const char* kTitle = "choose the auto-path";

inline constexpr Control kLabel1{"Label1", {240, 210, 4860, 435},
    "Choose the directory, where the formpost mail attachement files are stored. "};
inline constexpr Control kLabel2{"Label2", {210, 735, 4935, 645},
    "This info is saved and acted upon in every later session. The convert-action will "
    "convert all formpost-files from this directory, stores them into one textfile and "
    "deletes them. "};
inline constexpr Control kLabel3{"Label3", {210, 1470, 4635, 495},
    "The output textfile-name has the currend date and the suffix .txt - eg. : 12_12_96.txt"};
inline constexpr Control kLabel6{"Label6", {210, 1995, 5055, 435},
    "The output textfile is then shown in the editor, so you dont have to save it. "};
inline constexpr Control kLabel5{"Label5", {210, 2520, 750, 225}, "auto-path:"};
// The auto-path itself, shown by the dialog's handlers.
inline constexpr Control kLabel4{"Label4", {1155, 2520, 4005, 225}, ""};

inline constexpr Control kDrive1{"Drive1", {240, 2835, 1695, 330}, ""};  // the closed drop-down list
inline constexpr Control kFile1{"File1", {2205, 2835, 1635, 2760}, ""};
inline constexpr Control kCommand1{"Command1", {4080, 2880, 1035, 375}, "&ok"};
inline constexpr Control kDir1{"Dir1", {240, 3360, 1695, 2190}, ""};
inline constexpr Control kCommand2{"Command2", {4095, 3540, 1035, 375}, "&cancel"};
}  // namespace form1

namespace about {
// The outer size; the box opens centred on the screen.
inline constexpr int kWidth = 8985;
inline constexpr int kHeight = 4170;
inline constexpr const char* kTitle = "Korrimo presents:";

inline constexpr Control kLabel1{"Label1", {315, 105, 5685, 645},
    "Picture this: you have your page on the web. You have the eudora mailclient, or a "
    "programm wich stores mail-attachments in a special directory automatically."};
inline constexpr Control kLabel2{"Label2", {315, 735, 5685, 435},
    "With this programm you can convert html-form contents wich are emailed to you to a "
    "human readable format - easily."};
inline constexpr Control kLabel3{"Label3", {315, 1260, 5685, 645},
    "Eudora names incoming attachment-files \"formpost\" resp. \"formpos1\", "
    "\"formpos2\"... If your files have another naming-convention, you can specify a "
    "filter for this like *.att or *.pos. Note that the output-files have the extension "
    ".txt."};
inline constexpr Control kLabel6{"Label6", {315, 1995, 5685, 1065},
    "Sample-formpost-files are included. Also included is a html-file with a standard "
    "answer-form. To use it, you just have to open it in a editor and type in your "
    "email-adress. Get online, load this file, fill it out and post it with the "
    "submit-button. After appropriate-time, check your mailaccount and recieve the "
    "postings. Then convert the attachment-files with this programm. "};
inline constexpr Control kLabel7{"Label7", {5040, 3045, 855, 225}, "...enjoy!"};
// The signature, in its frame (Shape1), names the system the program runs on.
inline constexpr Control kLabel4{"Label4", {6090, 3465, 2640, 225},
#ifdef _WIN32
    "KorrimoPost for Windows"
#else
    "KorrimoPost for Linux"
#endif
};
inline constexpr Control kLabel5{"Label5", {6090, 3675, 2640, 225}, "formposts made readable"};

inline constexpr Control kCmdAbout{"cmdAbout", {315, 3465, 2850, 435}, "&ok"};
inline constexpr Control kShape1{"Shape1", {5880, 3465, 2955, 435}, ""};
inline constexpr Control kImage1{"Image1", {6300, 210, 2535, 2850}, ""};
}  // namespace about

}  // namespace korrimo::layout
