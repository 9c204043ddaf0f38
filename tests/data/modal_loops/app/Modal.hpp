// A header of another extension runs a loop too.
inline int ask(QDialog& wizard) { return wizard.exec(); }
