#include "messages.h"

namespace pkunzip {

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
            return "Memoria insufficiente per leggere l'archivio: ";
        case ArchiveStatus::read_error:
        case ArchiveStatus::ok:
            break;
    }
    return "Errore di lettura dell'archivio: ";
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
            return "Rifiutato, i dati si sovrappongono ad altri dati dell'archivio: ";
        case LocalStatus::read_error:
            return "Errore di lettura dell'archivio: ";
    }
    return nullptr;
}

const char* data_problem(EntryReader::Step step) {
    if (step == EntryReader::Step::bad_crc) return "Errore, CRC non corrispondente: ";
    if (step == EntryReader::Step::read_error) return "Errore di lettura dell'archivio: ";
    return "Errore, dati danneggiati o incompleti: ";
}

}  // namespace pkunzip
