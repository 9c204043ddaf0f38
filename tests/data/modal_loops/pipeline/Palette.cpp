// A drag runs the toolkit's drag loop: not a finding.
void Palette::start(QDrag* drag) { drag->exec(Qt::CopyAction); }
