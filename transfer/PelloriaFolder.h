#pragma once

#include "WholeFile.h"

#include <QString>

namespace Pelloria {

// Pelloria's folder holds system.ini, system2.ini, timerecords.txt, the backup folder, datEnrollDat.db,
// when the PC fingerprint reader is set, reader.ini and, once an erased log held records refused for their
// clock read, hatali_kayitlar.txt (RefusedRecords).
// PELLORIA_HOME when set, else the user's application data folder; made owner-only when missing, and what
// Pelloria creates there (settings, personnel database, output and backup files) is its owner's only.
namespace PelloriaFolder {
QString path();
QString filePath(const QString& name);
} // namespace PelloriaFolder

// Pelloria's own title for boxes that have none of their own.
QString PelloriaTitle();

// Why a write to one of its files fell short and what became of the file, in the operator's language:
// "disk dolu ya da dosya çok büyük; dosya olduğu gibi bırakıldı" (CutShortText).
QString WriteCutShortText(const CutShort& cut);

// A file that another program holds locked, waited for (HeldFileWait): "... dosyası başka bir program
// tarafından kilitli: bekleniyor, en çok 9 sn."
QString HeldFileText(const QString& file, int secondsLeft);

} // namespace Pelloria
