<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>host::Desktop</name>
    <message>
        <source>No window is open. Open a form from File › Open Form, such as LAUNCHER.</source>
        <translation>Kein Fenster ist offen. Öffnen Sie ein Formular über Datei › Formular öffnen, etwa LAUNCHER.</translation>
    </message>
    <message>
        <source>&amp;Find Item…</source>
        <translation>Eintrag &amp;finden…</translation>
    </message>
    <message>
        <source>Finds an item of the menu by typing part of its name</source>
        <translation>Findet einen Eintrag des Menüs, wenn Sie einen Teil seines Namens tippen</translation>
    </message>
    <message>
        <source>Nothing in this menu is available with your security code</source>
        <translation>Mit Ihrem Sicherheitscode ist in diesem Menü nichts verfügbar</translation>
    </message>
    <message>
        <source>Security code: %1</source>
        <translation>Sicherheitscode: %1</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Open Form</source>
        <translation>Formular ö&amp;ffnen</translation>
    </message>
    <message>
        <source>Open &amp;Report</source>
        <translation>&amp;Bericht öffnen</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Undo	Ctrl+Z</source>
        <translation>&amp;Rückgängig	Ctrl+Z</translation>
    </message>
    <message>
        <source>&amp;Redo	Ctrl+Y</source>
        <translation>&amp;Wiederholen	Ctrl+Y</translation>
    </message>
    <message>
        <source>Cu&amp;t	Ctrl+X</source>
        <translation>&amp;Ausschneiden	Ctrl+X</translation>
    </message>
    <message>
        <source>&amp;Copy	Ctrl+C</source>
        <translation>&amp;Kopieren	Ctrl+C</translation>
    </message>
    <message>
        <source>&amp;Paste	Ctrl+V</source>
        <translation>&amp;Einfügen	Ctrl+V</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>Alles a&amp;uswählen</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>&amp;Speed Bar</source>
        <translation>&amp;Schnellleiste</translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation>&amp;Fenster</translation>
    </message>
    <message>
        <source>&amp;Tile</source>
        <translation>&amp;Nebeneinander</translation>
    </message>
    <message>
        <source>&amp;Cascade</source>
        <translation>Ü&amp;berlappend</translation>
    </message>
    <message>
        <source>&amp;Next	Ctrl+F6</source>
        <translation>N&amp;ächstes	Ctrl+F6</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;About menudesk</source>
        <translation>Ü&amp;ber menudesk</translation>
    </message>
    <message>
        <source>Brings %1 to the top</source>
        <translation>Holt %1 nach vorn</translation>
    </message>
    <message>
        <source>Works on the field that has the focus; no field has it</source>
        <translation>Wirkt auf das Feld mit dem Fokus; kein Feld hat ihn</translation>
    </message>
    <message>
        <source>(none in %1)</source>
        <translation>(keine in %1)</translation>
    </message>
    <message>
        <source>Speed Bar</source>
        <translation>Schnellleiste</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>Ausschneiden</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Einfügen</translation>
    </message>
    <message>
        <source>Tile</source>
        <translation>Nebeneinander</translation>
    </message>
    <message>
        <source>Cascade</source>
        <translation>Überlappend</translation>
    </message>
    <message>
        <source>Remove from Favourites</source>
        <translation>Aus den Favoriten entfernen</translation>
    </message>
    <message>
        <source>Add to Favourites</source>
        <translation>Zu den Favoriten hinzufügen</translation>
    </message>
</context>
<context>
    <name>host::Finder</name>
    <message>
        <source>Find Item</source>
        <translation>Eintrag finden</translation>
    </message>
    <message>
        <source>Type to find an item; Return runs it, Ctrl+D stars it</source>
        <translation>Tippen Sie, um einen Eintrag zu finden; Eingabe führt ihn aus, Strg+D merkt ihn vor</translation>
    </message>
    <message>
        <source>Items found</source>
        <translation>Gefundene Einträge</translation>
    </message>
    <message>
        <source>Remove from Favourites</source>
        <translation>Aus den Favoriten entfernen</translation>
    </message>
    <message>
        <source>Add to Favourites</source>
        <translation>Zu den Favoriten hinzufügen</translation>
    </message>
</context>
</TS>
