// What the two uploaders share: their settings, the success message in the chosen language, and
// the check of their command lines.
#pragma once

#include <string>
#include <vector>

// Reads setup_update.xml from the usual working folder.
void LoadUploaderSettings();

// The parsed command line: "Velmora auth test LANG" or "Velmora uploader PATH ShowSuccessMsg|NoShowSuccessMsg LANG".
struct UploaderCommand {
    bool authTest = false;
    std::string path;      // uploader form: the file, made absolute
    bool showSuccess = false;
    std::string lang;
};
// False for any other command line.
bool ParseUploaderCommand(const std::vector<std::string>& args, UploaderCommand& out);

// Shows the language text `key` of `lang` (English when it is not one of the list) as a message box
// when a display is there, else prints it to standard output.
void ShowUploadSuccess(const char* key, const std::string& lang, int argc, char** argv);
