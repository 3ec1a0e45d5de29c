-- Demonstration data of scripts/run.sh: a few articles with their codes, a
-- few member accounts beside the till's own accounts Kasse and Inventur, and
-- completed sales of the last days (times relative to the moment of set-up).
BEGIN;
INSERT INTO ARTIKEL (ID, BEZEICHNUNG, GRUPPEN, BESTAND, EINHEIT, EINKAUFSPREIS, VERKAUFSPREIS, PARTYPREIS) VALUES
  (1, 'Pils 0,3 l', 'Bier', 48, 24, 0.55, 1.50, 2.00),
  (2, 'Weißbier 0,5 l', 'Bier', 20, 20, 0.85, 2.20, 2.80),
  (3, 'Cola 0,33 l', 'Alkoholfrei', 24, 24, 0.40, 1.20, 1.50),
  (4, 'Wasser 0,5 l', 'Alkoholfrei', 36, 12, 0.20, 0.80, 0),
  (5, 'Brezel', 'Snacks', 10, 1, 0.30, 1.00, 1.20),
  (6, 'Kaffee', NULL, 0, 1, 0.10, 1.00, 1.00);
INSERT INTO ARTIKEL_CODE (ID, CODE, ARTIKEL) VALUES
  (1, '4000000000013', 1),
  (2, '4000000000020', 2),
  (3, '4000000000037', 3),
  (4, '4000000000044', 4),
  (5, '2666000000013', 5),
  (6, '2666000000020', 6),
  (7, 'KAFFEE', 6);
INSERT INTO MITARBEITER (ID, CODE, NAME, USERNAME, KONTOSTAND, MAX_KREDIT) VALUES
  (1, '20000011', 'Anna Berger', NULL, 0, 50),
  (2, '20000028', 'Jürgen Schulz', NULL, 12.50, NULL),
  (3, '20000035', 'Thekendienst', NULL, 0, 0),
  (4, '', 'Kasse', NULL, NULL, NULL),
  (5, '1', 'Inventur', NULL, NULL, NULL);
INSERT INTO VERKAUF (ID, DATUM, GESAMTPREIS, MITARBEITER, PARTYMODE, FERTIG) VALUES
  (1, strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-3 days'), 4.50, 4, 0, 1),
  (2, strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-2 days'), 6.60, 1, 0, 1),
  (3, strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-1 days'), 8.40, 4, 1, 1),
  (4, strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-5 hours'), 2.40, 2, 0, 1),
  (5, strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', '-2 hours'), 5.00, 4, 0, 1);
INSERT INTO VERKAUF_ARTIKEL (ID, VERKAUF, ARTIKEL, MENGE) VALUES
  (1, 1, 1, 3),
  (2, 2, 2, 3),
  (3, 3, 1, 3),
  (4, 3, 5, 2),
  (5, 4, 3, 2),
  (6, 5, 1, 2),
  (7, 5, 6, 2);
COMMIT;
