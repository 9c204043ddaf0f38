// The prompt runs its dialogs: not a finding.
int WidgetPrompt::run(QDialog& dialog) { return dialog.exec(); }
