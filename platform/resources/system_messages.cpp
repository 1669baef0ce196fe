#include "system_messages.h"

namespace plat::resources {
namespace {

struct Message {
  DWORD code;
  const wchar_t* en;
  const wchar_t* de;  // null: the English text
  const wchar_t* fr;
};

const Message kMessages[] = {
    {0, L"The operation completed successfully.\r\n", L"Der Vorgang wurde erfolgreich beendet.\r\n",
     L"L\u2019op\u00e9ration a r\u00e9ussi.\r\n"},
    {1, L"Incorrect function.\r\n", L"Unzul\u00e4ssige Funktion.\r\n", L"Fonction incorrecte.\r\n"},
    {2, L"The system cannot find the file specified.\r\n",
     L"Das System kann die angegebene Datei nicht finden.\r\n",
     L"Le fichier sp\u00e9cifi\u00e9 est introuvable.\r\n"},
    {3, L"The system cannot find the path specified.\r\n",
     L"Das System kann den angegebenen Pfad nicht finden.\r\n",
     L"Le chemin d\u2019acc\u00e8s sp\u00e9cifi\u00e9 est introuvable.\r\n"},
    {4, L"The system cannot open the file.\r\n", L"Das System kann die Datei nicht \u00f6ffnen.\r\n",
     L"Le syst\u00e8me ne peut pas ouvrir le fichier.\r\n"},
    {5, L"Access is denied.\r\n", L"Zugriff verweigert.\r\n", L"Acc\u00e8s refus\u00e9.\r\n"},
    {6, L"The handle is invalid.\r\n", L"Das Handle ist ung\u00fcltig.\r\n", L"Descripteur non valide.\r\n"},
    {8, L"Not enough memory resources are available to process this command.\r\n",
     L"Nicht gen\u00fcgend Speicher verf\u00fcgbar, um diesen Befehl zu verarbeiten.\r\n",
     L"M\u00e9moire insuffisante pour traiter cette commande.\r\n"},
    {13, L"The data is invalid.\r\n", L"Die Daten sind ung\u00fcltig.\r\n", L"Donn\u00e9es non valides.\r\n"},
    {14, L"Not enough memory resources are available to complete this operation.\r\n",
     L"Nicht gen\u00fcgend Speicher verf\u00fcgbar, um diesen Vorgang abzuschlie\u00dfen.\r\n",
     L"M\u00e9moire insuffisante pour achever cette op\u00e9ration.\r\n"},
    {15, L"The system cannot find the drive specified.\r\n", nullptr, nullptr},
    {18, L"There are no more files.\r\n", nullptr, nullptr},
    {21, L"The device is not ready.\r\n", nullptr, nullptr},
    {32, L"The process cannot access the file because it is being used by another process.\r\n",
     L"Der Prozess kann nicht auf die Datei zugreifen, da sie von einem anderen Prozess verwendet wird.\r\n",
     L"Le processus ne peut pas acc\u00e9der au fichier car ce fichier est utilis\u00e9 par un autre processus.\r\n"},
    {50, L"The request is not supported.\r\n", nullptr, nullptr},
    {53, L"The network path was not found.\r\n", nullptr, nullptr},
    {80, L"The file exists.\r\n", L"Die Datei ist vorhanden.\r\n", L"Le fichier existe.\r\n"},
    {87, L"The parameter is incorrect.\r\n", L"Falscher Parameter.\r\n", L"Param\u00e8tre incorrect.\r\n"},
    {109, L"The pipe has been ended.\r\n", nullptr, nullptr},
    {110, L"The system cannot open the device or file specified.\r\n",
     L"Das System kann das angegebene Ger\u00e4t oder die angegebene Datei nicht \u00f6ffnen.\r\n",
     L"Le syst\u00e8me ne peut pas ouvrir le p\u00e9riph\u00e9rique ou le fichier sp\u00e9cifi\u00e9.\r\n"},
    {112, L"There is not enough space on the disk.\r\n", L"Auf dem Datentr\u00e4ger ist nicht genug Speicherplatz.\r\n",
     L"Espace insuffisant sur le disque.\r\n"},
    {120, L"This function is not supported on this system.\r\n", nullptr, nullptr},
    {122, L"The data area passed to a system call is too small.\r\n",
     L"Der an einen Systemaufruf \u00fcbergebene Datenbereich ist zu klein.\r\n",
     L"La zone de donn\u00e9es transmise \u00e0 un appel syst\u00e8me est insuffisante.\r\n"},
    {123, L"The filename, directory name, or volume label syntax is incorrect.\r\n",
     L"Die Syntax f\u00fcr den Dateinamen, Verzeichnisnamen oder die Datentr\u00e4gerbezeichnung ist falsch.\r\n",
     L"La syntaxe du nom de fichier, de r\u00e9pertoire ou de volume est incorrecte.\r\n"},
    {126, L"The specified module could not be found.\r\n", nullptr, nullptr},
    {127, L"The specified procedure could not be found.\r\n", nullptr, nullptr},
    {145, L"The directory is not empty.\r\n", nullptr, nullptr},
    {183, L"Cannot create a file when that file already exists.\r\n",
     L"Eine Datei kann nicht erstellt werden, wenn sie bereits vorhanden ist.\r\n",
     L"Impossible de cr\u00e9er un fichier d\u00e9j\u00e0 existant.\r\n"},
    {193, L"%1 is not a valid Win32 application.\r\n", nullptr, nullptr},
    {206, L"The filename or extension is too long.\r\n", nullptr, nullptr},
    {234, L"More data is available.\r\n", nullptr, nullptr},
    {259, L"No more data is available.\r\n", nullptr, nullptr},
    {267, L"The directory name is invalid.\r\n", nullptr, nullptr},
    {317,
     L"The system cannot find message text for message number 0x%1 in the message file for %2.\r\n",
     nullptr, nullptr},
    // The service control manager's answers.
    {1052, L"The requested control is not valid for this service.\r\n", nullptr, nullptr},
    {1053, L"The service did not respond to the start or control request in a timely fashion.\r\n", nullptr, nullptr},
    {1060, L"The specified service does not exist as an installed service.\r\n", nullptr, nullptr},
    {1061, L"The service cannot accept control messages at this time.\r\n", nullptr, nullptr},
    {1062, L"The service has not been started.\r\n", nullptr, nullptr},
    {1223, L"The operation was canceled by the user.\r\n", L"Der Vorgang wurde vom Benutzer abgebrochen.\r\n",
     L"L\u2019op\u00e9ration a \u00e9t\u00e9 annul\u00e9e par l\u2019utilisateur.\r\n"},
    {1392, L"The file or directory is corrupted and unreadable.\r\n", nullptr, nullptr},
    {1602, L"User cancelled installation.\r\n", L"Die Installation wurde vom Benutzer abgebrochen.\r\n",
     L"Installation annul\u00e9e par l\u2019utilisateur.\r\n"},
    {1603, L"Fatal error during installation.\r\n", L"Schwerwiegender Fehler bei der Installation.\r\n",
     L"Erreur irr\u00e9cup\u00e9rable lors de l\u2019installation.\r\n"},
    {1604, L"Installation suspended, incomplete.\r\n", nullptr, nullptr},
    {1605, L"This action is only valid for products that are currently installed.\r\n",
     L"Diese Aktion ist nur f\u00fcr Produkte g\u00fcltig, die zurzeit installiert sind.\r\n",
     L"Cette action n\u2019est valide que pour les produits actuellement install\u00e9s.\r\n"},
    {1612, L"The installation source for this product is not available. Verify that the source exists and that "
           L"you can access it.\r\n",
     nullptr, nullptr},
    {1618,
     L"Another installation is already in progress. Complete that installation before proceeding with this "
     L"install.\r\n",
     L"Eine andere Installation wird zurzeit ausgef\u00fchrt. Schlie\u00dfen Sie diese Installation ab, bevor Sie "
     L"mit dieser Installation fortfahren.\r\n",
     L"Une autre installation est d\u00e9j\u00e0 en cours. Terminez-la avant de poursuivre celle-ci.\r\n"},
    {1619,
     L"This installation package could not be opened. Verify that the package exists and that you can access "
     L"it, or contact the application vendor to verify that this is a valid Windows Installer package.\r\n",
     L"Das Installationspaket konnte nicht ge\u00f6ffnet werden. Stellen Sie sicher, dass das Paket vorhanden ist "
     L"und Sie darauf zugreifen k\u00f6nnen, oder fragen Sie den Hersteller der Anwendung, ob es sich um ein "
     L"g\u00fcltiges Windows Installer-Paket handelt.\r\n",
     L"Impossible d\u2019ouvrir ce package d\u2019installation. V\u00e9rifiez que le package existe et que vous "
     L"pouvez y acc\u00e9der, ou demandez au fournisseur de l\u2019application s\u2019il s\u2019agit d\u2019un "
     L"package Windows Installer valide.\r\n"},
    {1620,
     L"This installation package could not be opened. Contact the application vendor to verify that this is a "
     L"valid Windows Installer package.\r\n",
     L"Das Installationspaket konnte nicht ge\u00f6ffnet werden. Fragen Sie den Hersteller der Anwendung, ob es "
     L"sich um ein g\u00fcltiges Windows Installer-Paket handelt.\r\n",
     L"Impossible d\u2019ouvrir ce package d\u2019installation. Demandez au fournisseur de l\u2019application "
     L"s\u2019il s\u2019agit d\u2019un package Windows Installer valide.\r\n"},
    {1624, L"Error applying transforms. Verify that the specified transform paths are valid.\r\n", nullptr,
     nullptr},
    {1633, L"This installation package is not supported by this processor type. Contact your product vendor.\r\n",
     nullptr, nullptr},
    {1638,
     L"Another version of this product is already installed. Installation of this version cannot continue. To "
     L"configure or remove the existing version of this product, use Add/Remove Programs on the Control "
     L"Panel.\r\n",
     L"Eine andere Version dieses Produkts ist bereits installiert. Die Installation dieser Version kann nicht "
     L"fortgesetzt werden. Verwenden Sie \u201eSoftware\u201c in der Systemsteuerung, um die vorhandene Version "
     L"zu konfigurieren oder zu entfernen.\r\n",
     L"Une autre version de ce produit est d\u00e9j\u00e0 install\u00e9e. L\u2019installation de cette version "
     L"ne peut pas continuer. Pour configurer ou supprimer la version existante, utilisez Ajout/Suppression de "
     L"programmes dans le Panneau de configuration.\r\n"},
    {1639, L"Invalid command line argument. Consult the Windows Installer SDK for detailed command line help.\r\n",
     nullptr, nullptr},
    {1641, L"The requested operation completed successfully. The system will be restarted so the changes can "
           L"take effect.\r\n",
     L"Der angeforderte Vorgang wurde erfolgreich abgeschlossen. Das System wird neu gestartet, damit die "
     L"\u00c4nderungen wirksam werden.\r\n",
     L"L\u2019op\u00e9ration demand\u00e9e a r\u00e9ussi. Le syst\u00e8me va red\u00e9marrer pour que les "
     L"modifications prennent effet.\r\n"},
    {3010, L"The requested operation is successful. Changes will not be effective until the system is "
           L"rebooted.\r\n",
     L"Der angeforderte Vorgang wurde erfolgreich ausgef\u00fchrt. Die \u00c4nderungen werden erst nach einem "
     L"Neustart des Systems wirksam.\r\n",
     L"L\u2019op\u00e9ration demand\u00e9e a r\u00e9ussi. Les modifications ne prendront effet qu\u2019apr\u00e8s "
     L"le red\u00e9marrage du syst\u00e8me.\r\n"},
    {3011, L"The requested operation is successful. Changes will not be effective until the service is "
           L"restarted.\r\n",
     nullptr, nullptr},
};

}  // namespace

bool HasSystemMessageLanguage(WORD primaryLanguage) {
  return primaryLanguage == LANG_ENGLISH || primaryLanguage == LANG_GERMAN || primaryLanguage == LANG_FRENCH;
}

const wchar_t* SystemMessage(DWORD code, WORD primaryLanguage) {
  for (const auto& m : kMessages) {
    if (m.code != code) continue;
    if (primaryLanguage == LANG_GERMAN && m.de) return m.de;
    if (primaryLanguage == LANG_FRENCH && m.fr) return m.fr;
    return m.en;
  }
  return nullptr;
}

}  // namespace plat::resources
