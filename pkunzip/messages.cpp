#include "messages.h"

namespace pkunzip {

const char kArchiveHeading[] = "Archivio: ";
const char kArchiveNameTooLong[] = "Nome dell'archivio troppo lungo.";
const char kCannotOpenArchive[] = "Impossibile aprire l'archivio: ";
const char kOutOfMemory[] = "Memoria insufficiente per leggere l'archivio: ";
const char kReadError[] = "Errore di lettura dell'archivio: ";
const char kExtractionInterrupted[] = "Estrazione interrotta.";
const char kNameTooLong[] = "Rifiutato, nome troppo lungo: ";
const char kNameInvalid[] = "Rifiutato, nome non valido: ";
const char kSymbolicLink[] = "Rifiutato, collegamento simbolico: ";
const char kOverlap[] = "Rifiutato, i dati si sovrappongono ad altri dati dell'archivio: ";
const char kInterruptedTesting[] = "Interrotto: ";
const char kTested[] = "Verificato: ";
const char kExtracted[] = "Estratto: ";
const char kCannotMakeFolder[] = "Impossibile creare la cartella: ";
const char kCannotMakeFolderFor[] = "Impossibile creare la cartella per: ";
const char kAlreadyExists[] = "Esiste gia', lasciato com'era: ";
const char kCannotCreateFile[] = "Impossibile creare il file: ";
const char kInterruptedWriting[] = "Interrotto, file non estratto: ";
const char kWriteError[] = "Errore di scrittura (disco pieno?): ";
const char kNotAllowed[] = "Non estratto, il nome non e' tra quelli ammessi da PKUNZIP_ONLY: ";
const char kCannotName[] = "Impossibile scrivere il file con il suo nome (in uso? sola lettura?): ";

const char kListingHeading[] =
    "  Dimensione   Compressa  Metodo    Data       Ora    CRC-32    Nome";
const char kListingReadError[] = "Errore di lettura dell'archivio";

const char* const kUsage[6] = {
    "Uso: PKUNZIP [opzioni] archivio[.ZIP]",
    "Estrae i file dell'archivio nella cartella corrente.",
    "  -D  ricrea le cartelle salvate nell'archivio",
    "  -O  sovrascrive i file esistenti senza chiedere",
    "  -L  elenca il contenuto: nome, dimensione, data, metodo",
    "  -T  verifica l'archivio (ogni CRC) senza scrivere nulla",
};
const char kUnknownOption[] = "Opzione sconosciuta (PKUNZIP senza argomenti le elenca): ";
const char kSecondArchive[] = "Un solo archivio per volta; di troppo: ";
const char kTwoModes[] = "Le opzioni -L e -T non vanno insieme.";

Line& listing_total(Line& line, std::uint64_t entries, std::uint64_t bytes) {
    return line.text("Voci: ").number(entries).text(", byte in tutto: ").number(bytes);
}

Line& tally(Line& line, bool testing, std::uint64_t done, std::uint64_t not_done) {
    return line.text(testing ? "Voci verificate: " : "Voci estratte: ")
        .number(done)
        .text(testing ? ", con errori: " : ", non estratte: ")
        .number(not_done);
}

Line& method_refusal(Line& line, bool encrypted, std::uint16_t method) {
    return line
        .text(encrypted ? "Non estratto, file cifrato (metodo "
                        : "Non estratto, metodo di compressione non gestito (metodo ")
        .number(method)
        .text(", ")
        .text(method_name(method))
        .text("): ");
}

const char* method_name(std::uint16_t method) {
    switch (method) {
        case 0:
            return "stored";
        case 1:
            return "shrunk";
        case 2:
        case 3:
        case 4:
        case 5:
            return "reduced";
        case 6:
            return "imploded";
        case 8:
            return "deflate";
        case 9:
            return "deflate64";
        case 10:
            return "terse";
        case 12:
            return "bzip2";
        case 14:
            return "lzma";
        case 93:
            return "zstd";
        case 95:
            return "xz";
        case 96:
            return "jpeg";
        case 97:
            return "wavpack";
        case 98:
            return "ppmd";
        case 99:
            return "aes";
        default:
            return "?";
    }
}

const char* archive_problem(ArchiveStatus status) {
    switch (status) {
        case ArchiveStatus::not_zip:
            return "Non e' un archivio ZIP, oppure e' incompleto: ";
        case ArchiveStatus::damaged:
            return "La directory dell'archivio e' danneggiata: ";
        case ArchiveStatus::multi_disk:
            return "Archivio su piu' dischi, non gestito: ";
        case ArchiveStatus::bad_zip64_locator:
            return "Il localizzatore Zip64 dell'archivio manca o e' danneggiato: ";
        case ArchiveStatus::out_of_memory:
            return kOutOfMemory;
        case ArchiveStatus::read_error:
        case ArchiveStatus::ok:
            break;
    }
    return kReadError;
}

const char* name_problem(NameVerdict verdict) {
    switch (verdict) {
        case NameVerdict::safe:
            break;
        case NameVerdict::empty:
            return "Rifiutato, nome vuoto o con una parte vuota: ";
        case NameVerdict::outside:
            return "Rifiutato, finirebbe fuori dalla cartella corrente: ";
        case NameVerdict::stream:
            return "Rifiutato, il nome contiene ':' (flusso di dati alternativo): ";
        case NameVerdict::device:
            return "Rifiutato, nome riservato a un dispositivo di Windows: ";
        case NameVerdict::trailing_dot_or_space:
            return "Rifiutato, una parte del nome finisce con un punto o uno spazio: ";
        case NameVerdict::bad_character:
            return "Rifiutato, il nome contiene caratteri non ammessi: ";
    }
    return nullptr;
}

const char* local_problem(LocalStatus status) {
    switch (status) {
        case LocalStatus::ok:
            break;
        case LocalStatus::bad_header:
            return "Rifiutato, intestazione locale mancante o danneggiata: ";
        case LocalStatus::name_mismatch:
            return "Rifiutato, l'intestazione locale non corrisponde alla directory: ";
        case LocalStatus::encrypted:
            return "Non estratto, file cifrato secondo l'intestazione locale: ";
        case LocalStatus::overlap:
            return kOverlap;
        case LocalStatus::read_error:
            return kReadError;
    }
    return nullptr;
}

const char* data_problem(EntryReader::Step step) {
    if (step == EntryReader::Step::bad_crc) return "Errore, CRC non corrispondente: ";
    if (step == EntryReader::Step::read_error) return kReadError;
    return "Errore, dati danneggiati o incompleti: ";
}

}  // namespace pkunzip
