<?xml version="1.0" encoding="UTF-8"?>
<!-- The party evaluation of the till (partyKasse.xml) as a readable page:
     one row per article, then the takings and the two shares. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"/>

  <xsl:template match="/PARTY">
    <html>
      <head>
        <meta charset="UTF-8"/>
        <title>Partyauswertung</title>
        <style>
          body { font-family: sans-serif; margin: 2em; }
          table { border-collapse: collapse; }
          th, td { border: 1px solid #999; padding: 0.3em 0.8em; }
          th { background: #ddd; text-align: left; }
          td.zahl { text-align: right; }
          tfoot td { font-weight: bold; }
        </style>
      </head>
      <body>
        <h1>Partyauswertung</h1>
        <table>
          <thead>
            <tr><th>Artikel</th><th>Menge</th><th>Partypreis</th><th>VK</th></tr>
          </thead>
          <tbody>
            <xsl:for-each select="ARTIKEL">
              <tr>
                <td><xsl:value-of select="@bezeichnung"/></td>
                <td class="zahl"><xsl:value-of select="@menge"/></td>
                <td class="zahl"><xsl:value-of select="@partypreis"/></td>
                <td class="zahl"><xsl:value-of select="@verkaufspreis"/></td>
              </tr>
            </xsl:for-each>
          </tbody>
          <tfoot>
            <tr><td colspan="3">Umsatz</td><td class="zahl"><xsl:value-of select="@Umsatz"/> €</td></tr>
            <tr><td colspan="3">Betreiber</td><td class="zahl"><xsl:value-of select="@Betreiber"/> €</td></tr>
            <tr><td colspan="3">Veranstalter</td><td class="zahl"><xsl:value-of select="@Veranstalter"/> €</td></tr>
          </tfoot>
        </table>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
